// The text on a virtual X server's screen, read by OCR (ImageMagick's import and convert,
// then tesseract), so that an end-to-end test asserts what a user would read there.
//
//   ScreenReader screen(*x, shots.path());
//   EXPECT_TRUE(screen.wait_until_shown({"Export to CSV"})) << screen.last();
//   EXPECT_TRUE(screen.wait_until_gone({"Export to CSV"})) << screen.last();
//   EXPECT_TRUE(screen.wait_until_words_shown({"100", "109"})) << screen.last();
//   auto cell = screen.wait_for_word("103");  // then click there
//
// OCR is not exact: phrases are matched with ocr_has, which ignores case, spaces and the
// characters OCR mixes up in small GUI text (O and 0; l, I, i, | and 1). Ask for words and
// numbers a glance at the screen shows, not for punctuation.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/xvfb.h"

namespace kestrix::test {

// A rectangle of the screen, in screen pixels.
struct ScreenArea {
    int x = 0, y = 0, w = 0, h = 0;
};

// A point of the screen, in screen pixels.
struct ScreenPoint {
    int x = 0, y = 0;
};

// How the text is drawn: light on a dark ground (the program's own theme) or dark on a
// light ground (the desktop's file dialog).
enum class Ink { light, dark };

// Whether the OCR text holds the phrase (see above for what is ignored). An empty phrase
// is always held.
bool ocr_has(std::string_view text, std::string_view phrase);

// Where and how to look, and for how long to wait.
struct Look {
    std::optional<ScreenArea> area = std::nullopt;  // the whole screen when none
    Ink ink = Ink::light;
    std::chrono::milliseconds deadline = std::chrono::seconds(30);
};

class ScreenReader {
public:
    // The last screenshot is kept in the folder (screen.png), beside what OCR read (ocr.png).
    // While a reader lives, every failed assertion of the running test also keeps the
    // screen as it is then, as e2e-failures/<Suite>.<Test>-<n>.png in the working folder
    // (ctest's: build/tests), and says so in the failure output: the test's own folders go
    // with it.
    ScreenReader(const Xvfb& x, std::string folder);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // The text of the screen, read now (the deadline is not used); nothing when the
    // screenshot or a tool failed (last() says which). `attempt` counts the readings of a
    // screen that may stand still: OCR misreads a still picture the same way each time
    // (a 9 as $), so each attempt after the first reads it at another scale than the one
    // before, a second opinion.
    std::optional<std::string> read(const Look& look = {}, int attempt = 0);

    // Reads again and again until every phrase is shown (or, for wait_until_gone, none of
    // them is, on two readings in a row a second apart) and gives true; false when the
    // deadline passes first.
    bool wait_until_shown(std::initializer_list<std::string_view> phrases, const Look& look = {});
    bool wait_until_gone(std::initializer_list<std::string_view> phrases, const Look& look = {});
    // The same for words that must stand alone, such as numbers: 100 is not shown by
    // "00100". Punctuation OCR glues to a word (a caret's |) is dropped.
    bool wait_until_words_shown(std::initializer_list<std::string_view> words, const Look& look = {});

    // Reads again and again until one word OCR reads is the given word (compared as
    // wait_until_words_shown does) and gives the centre of its first showing, in screen
    // pixels, to click it; nothing when the deadline passes first.
    std::optional<ScreenPoint> wait_for_word(std::string_view word, const Look& look = {});

    // For failure messages: the last text read and the screenshot it came from, or why
    // nothing could be read.
    std::string last() const;

    // Keeps the screen as it is now under e2e-failures/ (see above); its path, or nothing
    // when no screenshot could be taken.
    std::optional<std::string> keep_screen() const;

private:
    enum class Match { phrase, word };
    bool wait(std::initializer_list<std::string_view> wanted, Match match, const Look& look);
    bool shows_word(std::string_view word) const;

    std::string test_name_ = "no-test";  // the test running when the reader was made
    struct Word {
        std::string text;
        ScreenPoint centre;
    };

    const Xvfb& x_;
    std::string folder_;
    std::string last_text_;
    std::string last_png_;
    std::string last_error_;
    std::vector<Word> words_;  // of the last reading
};

}  // namespace kestrix::test
