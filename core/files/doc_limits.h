// How much a poll document or workspace may hold, so that opening any file, accepted
// or refused, costs bounded time and memory.
#pragma once

#include <cstddef>

#include "core/files/xml.h"

namespace kestrix {

// The largest ColCount and RowCount: column widths and row heights a window keeps.
inline constexpr std::size_t kMaxColCount = 402;
inline constexpr std::size_t kMaxRowCount = 2000;
// The most rows a poll window has: 2000 coils or discrete inputs in one request.
inline constexpr std::size_t kMaxWindowRows = 2000;
// The values of a 16-bit register, each of which a value name may name.
inline constexpr std::size_t kRegisterValues = 65536;

// The elements of the largest legitimate poll document:
//     64   the root, the header, view and log settings, and the frame of Data
//   + 402 column widths and 2000 row heights
//   + 2000 rows × 34: every row with every per-row element (F, two B, a Cell with
//          Colors, its six colours, Compare, Name and Font, a Scale, Names, a Serie,
//          and a BinName with B0 to B15)
//   + 65536 value names: a list naming every value of a register
//   = 136002.
inline constexpr std::size_t kLargestDocumentElements =
    64 + kMaxColCount + kMaxRowCount + kMaxWindowRows * 34 + kRegisterValues;
// Its attributes: 64 for the header and placement, 53 per row (F 2, a Cell 39 with
// its colours, Compare and Font, a Scale 7, Names 2, a Serie 2, a BinName 1) and 2 per
// value name: 237136.
inline constexpr std::size_t kLargestDocumentAttributes = 64 + kMaxWindowRows * 53 + 2 * kRegisterValues;

// What a poll document or workspace may hold: the largest legitimate document with a
// margin of two. A workspace lists each open document with 3 elements and 9
// attributes, so it may list some 52,000 documents, far more than any real one.
inline constexpr std::size_t kMaxDocumentElements = 2 * kLargestDocumentElements;
inline constexpr std::size_t kMaxDocumentAttributes = 2 * kLargestDocumentAttributes;
inline constexpr XmlLimits kPollDocumentLimits{kMaxDocumentElements, kMaxDocumentAttributes, "a poll document"};
inline constexpr XmlLimits kWorkspaceLimits{kMaxDocumentElements, kMaxDocumentAttributes, "a workspace"};

// The older binary forms give counts instead of elements; they are held to what the
// XML form they are saved in may hold, so that a converted file opens again.
// Value names in all the rows of a poll document, with the same margin of two:
inline constexpr std::size_t kMaxDocumentValueNames = 2 * kRegisterValues;
// Documents of a workspace: 9 attributes each (the placement), beside fewer than 128
// for the rest of the workspace.
inline constexpr std::size_t kMaxWorkspaceDocuments = (kMaxDocumentAttributes - 128) / 9;

}  // namespace kestrix
