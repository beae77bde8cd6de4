// Early return of a failed Result inside the document readers.
#pragma once

#include <utility>

#include "core/base/result.h"

// Evaluates `expr` (a Result); on failure returns its error from the enclosing
// function, otherwise binds the value to `var`.
#define KX_TRY(var, expr)                                                       \
    auto var##_result_ = (expr);                                                \
    if (!var##_result_.ok()) return ::kestrix::fail(std::move(var##_result_.error())); \
    auto var = std::move(var##_result_).value()

// The same for a Result without a value.
#define KX_CHECK(expr)                                                          \
    do {                                                                        \
        auto check_result_ = (expr);                                            \
        if (!check_result_.ok()) return ::kestrix::fail(std::move(check_result_.error())); \
    } while (0)
