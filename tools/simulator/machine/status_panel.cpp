/*
 * Turns the simulated machine's state into a picture: the handheld's screen with three rows of
 * status text below it. readStatus gathers the values into a Status, panelRows turns that into
 * text with an optional highlighted stretch, and composeFrame paints the rows under a screen that
 * the caller obtained from shownScreen or a ScreenWatch. The caller fills in the speed, wake key,
 * note and stop reason between readStatus and composeFrame. drawOverlay goes last, since it paints
 * over a finished frame.
 */
#include "status_panel.h"

#include <algorithm>
#include <cctype>

#include "decimal.h"
#include "event_log.h"
#include "module_count.h"
#include "buttons.h"
#include "status_font.h"

namespace sim {
namespace {

// Clips at the right and bottom edges only, so x and y must not be negative. Glyphs are 8 pixels
// wide in cells of 7, so a glyph's last column falls in the next cell; unset bits leave the pixels
// below as they are, so neighbours don't erase each other. The cast keeps characters from 0x80 up
// from giving a negative index.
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

// Clips on all four sides, so a rectangle partly or wholly outside the frame is fine.
void fillRect(Screen &frame, int x, int y, int width, int height, Rgb colour) {
    for (int py = std::max(y, 0); py < std::min(y + height, frame.height); ++py)
        for (int px = std::max(x, 0); px < std::min(x + width, frame.width); ++px)
            frame.pixels[std::size_t(py) * frame.width + px] = colour;
}

// Text of exactly kPanelColumns characters stays whole; longer text gives up its last three
// columns to the dots.
std::string fitted(std::string text) {
    if (text.size() > std::size_t(kPanelColumns)) text = text.substr(0, kPanelColumns - 3) + "...";
    return text;
}

}  // namespace

// A limit that is not in kLimitCycle still gets a label, such as "7 minutes".
std::string limitLabel(int minutes) {
    for (const auto &step : kLimitCycle)
        if (step.minutes == minutes) return step.label;
    return std::to_string(minutes) + " minutes";
}

std::string ignoredSelectNote(const Services &services) {
    const auto &ignored = services.lastIgnoredSelect();
    // A press in a later pass makes the note stale; one in the same pass does not.
    if (!ignored || (!services.presses().empty() && services.presses().back().pass > ignored->pass)) return "";
    std::string held = buttonNames(ignored->downBefore);
    for (char &c : held) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "SELECT with " + held + " held: no press";
}

std::string timeLeftText(int limitMinutes, std::int64_t countedSeconds) {
    if (limitMinutes == 0) return withThousands(std::uint64_t(std::max<std::int64_t>(countedSeconds, 0))) + " s counted";
    // With a limit of 30 and 123 seconds counted, 1800 - 123 = 1677 seconds are left, shown as
    // "27:57 left". A count beyond the limit stays at zero.
    const std::int64_t left = std::max<std::int64_t>(std::int64_t(limitMinutes) * 60 - countedSeconds, 0);
    // Whole seconds, as the module counts them.
    const std::string clock = formatSimTime(std::uint64_t(left) * 1'000'000);
    // Relies on formatSimTime ending in four characters of fraction, which whole seconds don't
    // need.
    return clock.substr(0, clock.size() - 4) + " left";
}

Status readStatus(const Machine &machine) {
    const Services &services = machine.services();
    Status status;
    status.micros = machine.clock().elapsedMicros();
    if (!services.presses().empty()) status.sincePress = status.micros - services.presses().back().micros;
    status.limitMinutes = services.settingMinutes();
    if (const auto count = readModuleCount(machine)) {
        status.countedSeconds = *count;
        status.countSource = CountSource::Module;
    } else {
        // countSource keeps its default, Model.
        status.countedSeconds = services.expectedSeconds();
    }
    const auto &runs = services.standbyRuns();
    // Standby is being asked for now only if the latest run of requests reaches the current pass.
    status.standbyNow = !runs.empty() && runs.back().lastPass == services.pass();
    status.standbyRequests = services.standbyRequests();
    status.asleep = services.asleep();
    if (const auto &ignored = services.lastIgnoredSelect(); ignored && status.micros - ignored->micros < kIgnoredSelectShownMicros)
        status.ignoredSelect = ignoredSelectNote(services);
    return status;
}

std::array<PanelRow, kPanelRows> panelRows(const Status &status) {
    std::array<PanelRow, kPanelRows> rows;
    rows[0].text = fitted(formatSimTime(status.micros) + "  " + status.speed + "  since SELECT " +
                          (status.sincePress ? formatSimTime(*status.sincePress) : std::string("-")) + "  " +
                          countOf(status.standbyRequests, "standby request", "standby requests"));
    if (!status.stopReason.empty()) {
        // The reason over two rows, cut where it does not fit.
        const std::string &text = status.stopReason;
        // The reason gets two full rows before fitted shortens it, and the early return leaves out
        // the limit, marks and note.
        rows[1] = {text.substr(0, kPanelColumns), 0, 0, true};
        if (text.size() > std::size_t(kPanelColumns)) rows[2] = {fitted(text.substr(kPanelColumns)), 0, 0, true};
        return rows;
    }
    const std::string limit = "limit " + limitLabel(status.limitMinutes) + "  " +
                              timeLeftText(status.limitMinutes, status.countedSeconds) +
                              (status.countSource == CountSource::Module ? " (module's count)" : " (model)") + "  ";
    // Sleep outranks a standby request. The mark starts at limit.size() because it directly
    // follows the limit text.
    if (status.asleep) {
        const std::string mark = " ASLEEP ";
        rows[1] = {fitted(limit + mark + (status.wakeKey.empty() ? "" : " " + status.wakeKey + " wakes it")), limit.size(),
                   mark.size(), false};
    } else if (status.standbyNow) {
        const std::string mark = " STANDBY REQUESTED ";
        rows[1] = {fitted(limit + mark), limit.size(), mark.size(), false};
    } else {
        rows[1].text = fitted(limit);
    }
    rows[2].text = fitted(status.ignoredSelect.empty() ? status.note : status.ignoredSelect);
    return rows;
}

Screen shownScreen(const Machine &machine) {
    try {
        if (machine.services().display().frameBufferSet && !machine.services().asleep())
            return captureScreen(machine.memory(), machine.services().display());
    } catch (const ScreenError &) {
        // A frame buffer the display cannot show shows nothing.
    }
    Screen black;
    black.pixels.assign(std::size_t(kScreenWidth) * kScreenHeight, Rgb{0, 0, 0});
    return black;
}

// The returned reference is to the watch's own screen, which a later call may overwrite.
const Screen &ScreenWatch::shown(const Machine &machine) {
    const DisplayRecord &d = machine.services().display();
    const std::uint64_t generation = machine.memory().displayGeneration();
    const bool asleep = machine.services().asleep();
    // Sleep is compared separately because it blackens the picture without being part of the
    // display record.
    const bool sameDisplay = d.mode == display_.mode && d.frameBufferSet == display_.frameBufferSet &&
                             d.frameBuffer == display_.frameBuffer && d.linePixels == display_.linePixels &&
                             d.pixelFormat == display_.pixelFormat && asleep == asleep_;
    if (decoded_ && watchable_ && sameDisplay && generation == generation_) return screen_;
    screen_ = shownScreen(machine);
    decoded_ = true;
    asleep_ = asleep;
    display_ = d;
    generation_ = generation;
    // The subtraction wraps for addresses below user memory, so one comparison checks both ends.
    // Inside user memory this is false, and the next call decodes again.
    watchable_ = d.frameBuffer - kUserMemoryBase >= kUserMemorySize;
    return screen_;
}

Screen composeFrame(const Screen &screen, const Status &status) {
    Screen frame;
    frame.width = kFrameWidth;
    frame.height = kFrameHeight;
    frame.pixels.assign(std::size_t(kFrameWidth) * kFrameHeight, kPanelBackground);
    // A plain copy lines up because the frame is as wide as the screen and the panel comes after
    // it.
    std::copy(screen.pixels.begin(), screen.pixels.end(), frame.pixels.begin());
    const auto rows = panelRows(status);
    for (int i = 0; i < kPanelRows; ++i) {
        const PanelRow &row = rows[i];
        const int y = kScreenHeight + 3 + i * kPanelRowPitch;
        if (row.markLength) {
            // The extra pixel of width covers the eighth column of the mark's last glyph.
            fillRect(frame, 2 + int(row.markStart) * kPanelCellWidth, y - 1, int(row.markLength) * kPanelCellWidth + 1,
                     kPanelRowPitch, kStandbyMarkBack);
            drawText(frame, 2, y, row.text.substr(0, row.markStart), kPanelText);
            drawText(frame, 2 + int(row.markStart) * kPanelCellWidth, y, row.text.substr(row.markStart, row.markLength),
                     kStandbyMarkText);
            // When fitted has cut the row inside the mark, the min keeps substr from starting past
            // the end, which would throw.
            drawText(frame, 2 + int(row.markStart + row.markLength) * kPanelCellWidth, y,
                     row.text.substr(std::min(row.text.size(), row.markStart + row.markLength)), kPanelText);
        } else {
            drawText(frame, 2, y, row.text, row.stopped ? kFaultText : kPanelText);
        }
    }
    return frame;
}

// The box fits its text with margins of 8 pixels at the sides and 6 above and below: three lines,
// the longest of 20 characters, give 20 * 7 + 16 = 156 by 3 * 10 + 12 = 42.
void drawOverlay(Screen &frame, const std::vector<std::string> &lines) {
    std::size_t widest = 0;
    for (const auto &line : lines) widest = std::max(widest, std::min(line.size(), std::size_t(kPanelColumns - 2)));
    const int width = int(widest) * kPanelCellWidth + 16, height = int(lines.size()) * kPanelRowPitch + 12;
    const int left = (kScreenWidth - width) / 2, top = std::max((kScreenHeight - height) / 2, 0);
    fillRect(frame, left, top, width, std::min(height, kScreenHeight - top), kOverlayBack);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int y = top + 6 + int(i) * kPanelRowPitch;
        // Lines that would run into the panel are dropped.
        if (y + 8 > kScreenHeight) break;
        drawText(frame, left + 8, y, lines[i].substr(0, widest), kOverlayText);
    }
}

}  // namespace sim
