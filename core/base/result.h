// Result values for operations that can fail: failures are returned, never thrown.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrix {

// The failure side of a Result, built with fail(e).
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
    return Failure<std::decay_t<E>>{std::forward<E>(e)};
}

// Either a value of type T or an error of type E.
template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Failure<G> f) : v_(std::in_place_index<1>, std::move(f.error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// Success without a value, or an error of type E.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class G, class = std::enable_if_t<std::is_convertible_v<G, E>>>
    Result(Failure<G> f) : err_(std::move(f.error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    E& error() & { assert(failed_); return err_; }
    const E& error() const& { assert(failed_); return err_; }

private:
    E err_{};
    bool failed_ = false;
};

}  // namespace kestrix
