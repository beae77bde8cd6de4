#include "tests/support/screen_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

namespace kestrix::test {

namespace {

// One tool process on one core: the GUI tests run side by side.
const std::vector<std::string> kOneThread{"MAGICK_THREAD_LIMIT=1", "OMP_THREAD_LIMIT=1"};

// The program draws light text on dark grounds with mid-grey frames around cells and
// fields. Mapping grey levels up to 40% to black and from 90% to white leaves the text
// and drops the frames, which OCR would otherwise read as letters; the picture is then
// turned to dark on light and scaled up three times, which tesseract reads far better
// than 13-pixel text. Repeated attempts go round three scales: a digit misread at one of
// them is read right at the two others, which then agree.
int scale_of_attempt(int attempt) {
    constexpr int kScales[] = {3, 2, 4};
    return kScales[attempt % 3];
}
std::vector<std::string> preparation(Ink ink, int scale) {
    const std::string resize = std::to_string(scale * 100) + "%";
    if (ink == Ink::dark) return {"-colorspace", "gray", "-resize", resize};
    return {"-colorspace", "gray", "-level", "40%,90%", "-resize", resize, "-negate"};
}

// Lower case, no white space, look-alikes folded to one character.
std::string folded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::isspace(static_cast<unsigned char>(l))) continue;
        if (l == 'o') out += '0';
        else if (l == 'l' || l == 'i' || l == '|') out += '1';
        else out += l;
    }
    return out;
}

// A word without the punctuation OCR glues to its ends, folded.
std::string word_key(std::string_view word) {
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    while (!word.empty() && !alnum(word.front())) word.remove_prefix(1);
    while (!word.empty() && !alnum(word.back())) word.remove_suffix(1);
    return folded(word);
}

// The reader that keeps the screen when an assertion fails: the latest one made.
ScreenReader* failure_reader = nullptr;

// Keeps the screen at each failed assertion while a reader lives. Screenshots taken by
// keep_screen() assert nothing, so a failure there cannot come back here. The test
// framework calls this holding its own lock: nothing here may ask the framework anything
// (the running test's name was taken when the reader was made).
class KeepScreenOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || !failure_reader) return;
        if (auto kept = failure_reader->keep_screen())
            std::fprintf(stderr, "the screen at this failure: %s\n", kept->c_str());
    }
};

}  // namespace

ScreenReader::ScreenReader(const Xvfb& x, std::string folder) : x_(x), folder_(std::move(folder)) {
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
        test_name_ = std::string(test->test_suite_name()) + "." + test->name();
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new KeepScreenOnFailure);
        return true;
    }();
    (void)listening;
    failure_reader = this;
}

ScreenReader::~ScreenReader() {
    if (failure_reader == this) failure_reader = nullptr;
}

std::optional<std::string> ScreenReader::keep_screen() const {
    static std::atomic<int> kept{0};
    std::error_code ec;
    std::filesystem::create_directories("e2e-failures", ec);
    const std::string png = std::filesystem::absolute("e2e-failures", ec).string() + "/" + test_name_ + "-" +
                            std::to_string(++kept) + ".png";
    if (!x_.screenshot(png)) return std::nullopt;
    return png;
}

bool ocr_has(std::string_view text, std::string_view phrase) {
    return folded(text).find(folded(phrase)) != std::string::npos;
}

std::optional<std::string> ScreenReader::read(const Look& look, int attempt) {
    const int scale = scale_of_attempt(attempt);
    const std::optional<ScreenArea>& area = look.area;
    const std::string shot = folder_ + "/screen.png";
    const std::string prepared = folder_ + "/ocr.png";
    last_text_.clear();
    words_.clear();
    last_png_ = shot;
    if (!x_.screenshot(shot)) {
        last_error_ = "no screenshot (ImageMagick's import)";
        return std::nullopt;
    }
    std::vector<std::string> convert{"convert", shot};
    if (area) {
        convert.insert(convert.end(), {"-crop", std::to_string(area->w) + "x" + std::to_string(area->h) + "+" +
                                                    std::to_string(area->x) + "+" + std::to_string(area->y),
                                       "+repage"});
    }
    const std::vector<std::string> steps = preparation(look.ink, scale);
    convert.insert(convert.end(), steps.begin(), steps.end());
    convert.push_back(prepared);
    if (!run_tool(convert, kOneThread)) {
        last_error_ = "ImageMagick's convert failed on " + shot;
        return std::nullopt;
    }
    // --psm 6: one block of text, which keeps a grid's column of values one per line; tsv:
    // each word with its box, in the scaled picture's pixels.
    auto tsv = run_tool({"tesseract", prepared, "-", "--psm", "6", "tsv"}, kOneThread);
    if (!tsv) {
        last_error_ = "tesseract failed (Debian packages tesseract-ocr, tesseract-ocr-eng)";
        return std::nullopt;
    }
    last_error_.clear();
    const ScreenArea origin = area.value_or(ScreenArea{});
    std::istringstream lines(*tsv);
    std::string line;
    std::getline(lines, line);  // the column names
    std::string text;
    std::string line_key;
    while (std::getline(lines, line)) {
        // level page block paragraph line word left top width height confidence text
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
        if (f.size() < 12 || f[0] != "5" || f[11].empty()) continue;
        const std::string key = f[2] + "." + f[3] + "." + f[4];
        if (!text.empty()) text += key == line_key ? " " : "\n";
        line_key = key;
        text += f[11];
        const int left = std::stoi(f[6]), top = std::stoi(f[7]), width = std::stoi(f[8]), height = std::stoi(f[9]);
        const ScreenPoint centre{origin.x + (left + width / 2) / scale, origin.y + (top + height / 2) / scale};
        words_.push_back({f[11], centre});
    }
    last_text_ = text;
    return text;
}

bool ScreenReader::shows_word(std::string_view word) const {
    const std::string key = word_key(word);
    for (const Word& w : words_) {
        if (word_key(w.text) == key) return true;
    }
    return false;
}

bool ScreenReader::wait(std::initializer_list<std::string_view> wanted, Match match, const Look& look) {
    int attempt = 0;
    return wait_for(
        [&] {
            auto text = read(look, attempt++);
            if (!text) return false;
            for (std::string_view w : wanted) {
                const bool seen = match == Match::phrase ? ocr_has(*text, w) : shows_word(w);
                if (!seen) return false;
            }
            return true;
        },
        look.deadline);
}

bool ScreenReader::wait_until_shown(std::initializer_list<std::string_view> phrases, const Look& look) {
    return wait(phrases, Match::phrase, look);
}

bool ScreenReader::wait_until_gone(std::initializer_list<std::string_view> phrases, const Look& look) {
    // One reading that misses a phrase is not enough: OCR misses text now and then, and on
    // a still screen the same way every time at one scale. Gone means gone on two readings
    // in a row, a second apart, at two scales.
    int attempt = 0;
    auto none_shown = [&] {
        auto text = read(look, attempt++);
        return text && std::none_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return ocr_has(*text, p); });
    };
    return wait_for(
        [&] {
            if (!none_shown()) return false;
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return none_shown();
        },
        look.deadline);
}

bool ScreenReader::wait_until_words_shown(std::initializer_list<std::string_view> words, const Look& look) {
    return wait(words, Match::word, look);
}

std::optional<ScreenPoint> ScreenReader::wait_for_word(std::string_view word, const Look& look) {
    const std::string key = word_key(word);
    int attempt = 0;
    return wait_for(
        [&]() -> std::optional<ScreenPoint> {
            if (!read(look, attempt++)) return std::nullopt;
            for (const Word& w : words_) {
                if (word_key(w.text) == key) return w.centre;
            }
            return std::nullopt;
        },
        look.deadline);
}

std::string ScreenReader::last() const {
    if (!last_error_.empty()) return last_error_;
    return "the screen (" + last_png_ + ") read:\n" + last_text_;
}

}  // namespace kestrix::test
