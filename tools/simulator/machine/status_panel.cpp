#include "status_panel.h"

#include <algorithm>

#include "event_log.h"
#include "status_font.h"

namespace sim {
namespace {

void drawText(Screen &frame, int x, int y, const std::string &text, Rgb colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t *glyph = &kStatusFont[static_cast<unsigned char>(text[i]) * 8];
        const int left = x + static_cast<int>(i) * kPanelCellWidth;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                if ((glyph[row] & (0x80 >> column)) && left + column < frame.width && y + row < frame.height)
                    frame.pixels[std::size_t(y + row) * frame.width + left + column] = colour;
    }
}

void fillRect(Screen &frame, int x, int y, int width, int height, Rgb colour) {
    for (int py = std::max(y, 0); py < std::min(y + height, frame.height); ++py)
        for (int px = std::max(x, 0); px < std::min(x + width, frame.width); ++px)
            frame.pixels[std::size_t(py) * frame.width + px] = colour;
}

std::string fitted(std::string text) {
    if (text.size() > std::size_t(kPanelColumns)) text = text.substr(0, kPanelColumns - 3) + "...";
    return text;
}

}  // namespace

std::string limitLabel(int minutes) {
    for (const auto &step : kLimitCycle)
        if (step.minutes == minutes) return step.label;
    return std::to_string(minutes) + " minutes";
}

Status readStatus(const Machine &machine) {
    const Services &services = machine.services();
    Status status;
    status.micros = machine.clock().elapsedMicros();
    if (!services.presses().empty()) status.sincePress = status.micros - services.presses().back().micros;
    status.limitMinutes = services.settingMinutes();
    const auto &runs = services.standbyRuns();
    status.standbyNow = !runs.empty() && runs.back().lastPass == services.pass();
    status.standbyRequests = services.standbyRequests();
    return status;
}

std::array<PanelRow, kPanelRows> panelRows(const Status &status) {
    std::array<PanelRow, kPanelRows> rows;
    rows[0].text = fitted(formatSimTime(status.micros) + "  " + status.speed + "  since SELECT " +
                          (status.sincePress ? formatSimTime(*status.sincePress) : std::string("-")));
    if (!status.stopReason.empty()) {
        // The reason over two rows, cut where it does not fit.
        const std::string &text = status.stopReason;
        rows[1] = {text.substr(0, kPanelColumns), 0, 0, true};
        if (text.size() > std::size_t(kPanelColumns)) rows[2] = {fitted(text.substr(kPanelColumns)), 0, 0, true};
        return rows;
    }
    const std::string limit = "limit " + limitLabel(status.limitMinutes) + "  ";
    const std::string count = std::to_string(status.standbyRequests) + " standby requests";
    if (status.standbyNow) {
        const std::string mark = " STANDBY REQUESTED ";
        rows[1] = {fitted(limit + mark + " " + count), limit.size(), mark.size(), false};
    } else {
        rows[1].text = fitted(limit + count);
    }
    rows[2].text = fitted(status.note);
    return rows;
}

Screen shownScreen(const Machine &machine) {
    try {
        if (machine.services().display().frameBufferSet)
            return captureScreen(machine.memory(), machine.services().display());
    } catch (const ScreenError &) {
        // A frame buffer the display cannot show shows nothing.
    }
    Screen black;
    black.pixels.assign(std::size_t(kScreenWidth) * kScreenHeight, Rgb{0, 0, 0});
    return black;
}

Screen composeFrame(const Screen &screen, const Status &status) {
    Screen frame;
    frame.width = kFrameWidth;
    frame.height = kFrameHeight;
    frame.pixels.assign(std::size_t(kFrameWidth) * kFrameHeight, kPanelBackground);
    std::copy(screen.pixels.begin(), screen.pixels.end(), frame.pixels.begin());
    const auto rows = panelRows(status);
    for (int i = 0; i < kPanelRows; ++i) {
        const PanelRow &row = rows[i];
        const int y = kScreenHeight + 3 + i * kPanelRowPitch;
        if (row.markLength) {
            fillRect(frame, 2 + int(row.markStart) * kPanelCellWidth, y - 1, int(row.markLength) * kPanelCellWidth + 1,
                     kPanelRowPitch, kStandbyMarkBack);
            drawText(frame, 2, y, row.text.substr(0, row.markStart), kPanelText);
            drawText(frame, 2 + int(row.markStart) * kPanelCellWidth, y, row.text.substr(row.markStart, row.markLength),
                     kStandbyMarkText);
            drawText(frame, 2 + int(row.markStart + row.markLength) * kPanelCellWidth, y,
                     row.text.substr(std::min(row.text.size(), row.markStart + row.markLength)), kPanelText);
        } else {
            drawText(frame, 2, y, row.text, row.stopped ? kFaultText : kPanelText);
        }
    }
    return frame;
}

}  // namespace sim
