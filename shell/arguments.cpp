#include "arguments.h"

namespace {

// Length of the string at text, stopping at a NUL or after `room` bytes.
SceSize boundedLength(const char *text, SceSize room) {
    SceSize length = 0;
    while (length < room && text[length] != '\0') ++length;
    return length;
}

}  // namespace

int shellBuildArguments(SceSize length, const char *block, const char *vector[SHELL_MAX_ARGUMENTS + 1]) {
    int count = 0;
    SceSize offset = 0;
    while (offset < length && count < SHELL_MAX_ARGUMENTS) {
        const char *text = block + offset;
        SceSize room = length - offset;
        SceSize textLength = boundedLength(text, room);
        vector[count++] = text;
        // Past the NUL, or to the block's end when the string has none.
        offset += textLength < room ? textLength + 1 : room;
    }
    vector[count] = nullptr;
    return count;
}
