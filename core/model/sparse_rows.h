// A per-row list of a record that most rows leave at its default: it has size()
// rows, and only the rows given a record of their own cost memory. A row that
// holds none reads as T{}.
//
// It reads like the vector it replaces: const operator[] gives the row's record
// (or T{}); the non-const operator[] first stores a T{} for the row, as a map's
// does, so writing code can assign through it. set and reset keep the rows that
// go back to the default free. Two lists are equal when every row reads the same.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <type_traits>
#include <utility>

namespace kestrix {

template <class T>
class SparseRows {
public:
    using Stored = std::map<std::size_t, T>;

    SparseRows() = default;
    explicit SparseRows(std::size_t rows) : size_(rows) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Rows from `rows` on are dropped; new rows read as T{}.
    void resize(std::size_t rows) {
        stored_.erase(stored_.lower_bound(rows), stored_.end());
        size_ = rows;
    }

    // The row's record, or T{} when it holds none. `row` must be below size().
    const T& operator[](std::size_t row) const {
        auto it = stored_.find(row);
        return it == stored_.end() ? default_value() : it->second;
    }
    // The row's own record, stored as T{} first when it holds none; the
    // reference stays valid until the row is reset or dropped.
    T& operator[](std::size_t row) { return stored_.try_emplace(row).first->second; }

    // Stores the record; the default frees the row.
    void set(std::size_t row, T value) {
        if (value == default_value())
            stored_.erase(row);
        else
            stored_.insert_or_assign(row, std::move(value));
    }
    // The row reads as T{} again.
    void reset(std::size_t row) { stored_.erase(row); }

    // Visits every row in order, as operator[] does: the const form reads,
    // the other gives each row a record of its own (as writing them all would).
    template <bool Const>
    class basic_iterator {
    public:
        using Rows = std::conditional_t<Const, const SparseRows, SparseRows>;
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const T&, T&>;
        using pointer = std::conditional_t<Const, const T*, T*>;

        basic_iterator() = default;
        basic_iterator(Rows* rows, std::size_t row) : rows_(rows), row_(row) {}
        reference operator*() const { return (*rows_)[row_]; }
        pointer operator->() const { return &(*rows_)[row_]; }
        basic_iterator& operator++() {
            ++row_;
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator before = *this;
            ++row_;
            return before;
        }
        bool operator==(const basic_iterator& other) const { return row_ == other.row_; }

    private:
        Rows* rows_ = nullptr;
        std::size_t row_ = 0;
    };
    using const_iterator = basic_iterator<true>;
    using iterator = basic_iterator<false>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }

    // The rows that hold a record, ascending (a stored record may equal T{}).
    const Stored& stored() const { return stored_; }
    Stored& stored() { return stored_; }

    bool operator==(const SparseRows& other) const {
        if (size_ != other.size_) return false;
        return covered_by(other) && other.covered_by(*this);
    }

    static const T& default_value() {
        static const T value{};
        return value;
    }

private:
    // Every record stored here reads the same in `other`.
    bool covered_by(const SparseRows& other) const {
        for (const auto& [row, value] : stored_)
            if (!(value == other[row])) return false;
        return true;
    }

    Stored stored_;
    std::size_t size_ = 0;
};

}  // namespace kestrix
