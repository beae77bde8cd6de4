// The older binary workspace: a version, a fixed block of connection settings, the
// main placement, the chart settings in later versions and one record per document.
#include <algorithm>
#include <array>

#include "core/files/doc_limits.h"
#include "core/files/legacy.h"
#include "core/files/placement.h"
#include "core/base/text_codec.h"
#include "core/base/try.h"

namespace kestrix {

namespace {

// The stored number is an index into this table, so the order must not be sorted: 4 means 19200
// and 9 means 300.
constexpr std::array<std::uint32_t, 18> kSpeeds = {2400,  4800,  9600,   14400,  19200,  38400,
                                                    56000, 57600, 115200, 300,    600,    1200,
                                                    128000, 256000, 230400, 153600, 460800, 921600};

constexpr std::size_t kDocumentRecordSize = 560;

// Only these exact numbers are accepted. Any other, even one lower than 10090, ends in the
// newer-version failure. The layout tests in read_legacy_workspace rely on this list, so a number
// added here needs its layout checked there too.
bool known_version(std::uint32_t v) {
    switch (v) {
        case 3700: case 4200: case 6000: case 6400: case 7201: case 7205: case 9000: case 10010: case 10020:
        case 10050: case 10090:
            return true;
        default:
            return false;
    }
}

// Settings are picked by word position, and each number is brought into its range instead of
// failing the file. Word 23 exists only in the long block; for a short one it is just the zero
// filler, so has_dtr makes the setting true instead.
void apply_connection_block(const std::array<std::uint32_t, 24>& w, bool has_dtr, Workspace& ws) {
    ConnSettings& c = ws.conn;
    c.baud = w[1] < kSpeeds.size() ? kSpeeds[w[1]] : 9600;
    c.data_bits = w[2] == 0 ? 7 : 8;
    c.parity = static_cast<Parity>(std::min<std::uint32_t>(w[3], 2));
    c.stop_bits = w[4] == 0 ? 1 : 2;
    c.response_timeout_ms = std::clamp<std::uint32_t>(w[5], 50, 100000);
    c.dsr = w[6] != 0;
    c.cts = w[7] != 0;
    c.rts_toggle = w[8] != 0;
    c.mode = w[9] != 0 ? SerialMode::ascii : SerialMode::rtu;
    c.rts_delay_ms = std::min<std::uint32_t>(w[10], 100);
    c.port = static_cast<std::uint16_t>(w[11] == 0 ? 1 : std::min<std::uint32_t>(w[11], 65535));
    ws.port_open = w[12] != 0;
    c.delay_between_polls_ms = std::min<std::uint32_t>(w[18], 1000);
    c.remove_echo = w[19] != 0;
    c.conn_type = static_cast<ConnType>(std::min<std::uint32_t>(w[20], 5));
    // A value below 100 takes the default rather than the lower limit: 99 becomes 3000, 100 stays
    // 100 and 50000 becomes 30000.
    c.connect_timeout_ms = w[21] < 100 ? 3000 : std::min<std::uint32_t>(w[21], 30000);
    c.ipv6 = w[22] != 0;
    c.dtr = has_dtr ? w[23] != 0 : true;
    // RTU framing on a serial line or over TCP/UDP always uses eight data bits.
    if (c.mode == SerialMode::rtu && is_serial_line(c.conn_type)) c.data_bits = 8;
}

// The block carries its own version number, and that number, not the workspace's, decides whether
// the legend, title and background fields are present.
Result<void, FileError> read_chart_block(ByteCursor& cur, Workspace& ws) {
    KX_TRY(block_version, cur.read_uint32());
    KX_TRY(action, cur.read_uint32());
    KX_TRY(span, cur.read_uint32());
    KX_TRY(left_min, cur.read_f64());
    KX_TRY(left_max, cur.read_f64());
    KX_TRY(right_min, cur.read_f64());
    KX_TRY(right_max, cur.read_f64());
    ws.action = std::min<std::uint32_t>(action, 4);
    ws.x_axis_max = span == 0 ? 1 : std::min<std::uint32_t>(span, 36000);
    ws.y_left_min = left_min;
    ws.y_left_max = left_max;
    ws.y_right_min = right_min;
    ws.y_right_max = right_max;
    if (block_version > 10009) {
        KX_TRY(legend_position, cur.read_uint32());
        KX_TRY(show_legend, cur.read_uint32());
        KX_TRY(time_unit, cur.read_uint32());
        KX_TRY(title, cur.read_archive_string());
        KX_TRY(title_visible, cur.read_uint32());
        ws.legend_position = std::min<std::uint32_t>(legend_position, 2);
        ws.show_legend = show_legend != 0;
        ws.time_unit = time_unit != 0 ? 1 : 0;
        ws.chart_title = std::move(title);
        ws.title_visible = title_visible != 0;
    }
    if (block_version > 10049) {
        KX_TRY(white, cur.read_uint32());
        ws.white_background = white != 0;
    }
    // No series count is stored; the size of the workspace's series array fixes how many records
    // are read. The colour holds its first component in the low byte, so 0x00112233 splits into
    // 0x33, 0x22 and 0x11.
    for (auto& s : ws.series) {
        KX_CHECK(cur.skip(4));
        KX_TRY(right, cur.read_uint32());
        KX_TRY(offset, cur.read_f64());
        KX_TRY(color, cur.read_uint32());
        KX_TRY(name, cur.read_archive_string());
        s = ChartSeries{std::move(name), offset, right != 0, static_cast<std::uint8_t>(color & 0xFF),
                        static_cast<std::uint8_t>((color >> 8) & 0xFF), static_cast<std::uint8_t>((color >> 16) & 0xFF)};
    }
    return {};
}

}  // namespace

// Reading starts from the default workspace, so settings an older version lacks keep their
// defaults. The parts follow one another without markers, which makes the order of reads and the
// version tests the whole description of the layout.
Result<Workspace, FileError> read_legacy_workspace(std::span<const std::uint8_t> bytes) {
    Workspace ws = default_workspace();
    ByteCursor cur(bytes);
    KX_TRY(version, cur.read_uint32());
    if (!known_version(version)) return fail(FileError::newer_version());
    // The string is not kept, but reading it moves the cursor to the dpi value.
    if (version >= 10010) KX_CHECK(cur.read_archive_string());
    if (version >= 7201) {
        KX_TRY(dpi, cur.read_uint32());
        ws.dpi = clamp_dpi(dpi);
    }
    const bool long_block = version != 3700 && version != 4200;
    std::array<std::uint32_t, 24> words{};
    // The long block is 24 words and the short one 23, so in the short case the last word keeps
    // its zero.
    KX_TRY(block, cur.take(long_block ? 96 : 92));
    for (std::size_t i = 0; i < block.size() / 4; ++i) {
        // The lowest byte comes first: 10 27 00 00 in hexadecimal gives 0x2710, which is 10000.
        words[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
    }
    if (version != 3700) {
        KX_TRY(host, cur.read_archive_string());
        ws.conn.host = std::move(host);
    }
    if (version >= 10020) {
        KX_TRY(custom, cur.read_uint32());
        KX_TRY(custom_on, cur.read_uint32());
        ws.conn.custom_baud_value = custom == 0 ? 1 : std::min<std::uint32_t>(custom, 100000000);
        ws.conn.custom_baud = custom_on != 0;
    }
    apply_connection_block(words, long_block, ws);
    KX_TRY(placement, cur.take(44));
    ws.placement.assign(placement.begin(), placement.end());
    if (version >= 9000) KX_CHECK(read_chart_block(cur, ws));
    // No document count is stored, so records run to the end of the bytes. A file that ends after
    // the settings gives a workspace without documents.
    while (cur.remaining() > 0) {
        // The limit is tested before the next record is read, so exactly the maximum is accepted
        // and any further bytes fail the file.
        if (ws.documents.size() == kMaxWorkspaceDocuments) {
            return fail(FileError::corrupted("more than " + std::to_string(kMaxWorkspaceDocuments) +
                                             " documents; a workspace holds at most " +
                                             std::to_string(kMaxWorkspaceDocuments)));
        }
        KX_TRY(record, cur.take(kDocumentRecordSize));
        WorkspaceDocument doc;
        doc.placement.assign(record.begin(), record.begin() + 44);
        if (version == 3700) {
            // In version 3700 the path fills the last 260 bytes of the record and ends at the
            // first zero byte. Without a zero, the first 259 bytes are taken.
            auto path = record.subspan(300, 260);
            auto end = std::find(path.begin(), path.end(), std::uint8_t{0});
            const std::size_t n = end == path.end() ? 259 : static_cast<std::size_t>(end - path.begin());
            doc.path = latin1_to_utf8(path.first(n));
        } else {
            // Later versions store the path as a string of its own after the record.
            KX_TRY(path, cur.read_archive_string());
            doc.path = std::move(path);
        }
        ws.documents.push_back(std::move(doc));
    }
    return ws;
}

}  // namespace kestrix
