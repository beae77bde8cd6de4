// The results of the document readers, as the tests take them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/files/file_error.h"
#include "core/base/result.h"

namespace kestrix::test {

// The value read; a failure fails the test, with the error's text, and gives `fallback`.
template <class T>
T read_value(Result<T, FileError> r, T fallback = T{}) {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : file_error_text(r.error()));
    return r.ok() ? std::move(r).value() : std::move(fallback);
}

// The error's text, or "read" when the reader read.
template <class T>
std::string read_error_text(const Result<T, FileError>& r) {
    return r.ok() ? "read" : file_error_text(r.error());
}

}  // namespace kestrix::test
