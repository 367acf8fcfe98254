/*
 * Gives the emulator its address space and lets services reach the module's memory through checked
 * copies. The constructor maps user memory, which the engine allocates itself, and one host buffer
 * at two display addresses, so a write through either view shows in the other. protectCode()
 * records the code range, and from then on write() refuses it. readWord() goes through read(), and
 * writeWord() and fill() through write(), so they inherit the same checks and the same
 * MemoryError.
 */
#include "memory_map.h"

#include <cstdlib>
#include <cstring>

#include "byte_order.h"

namespace sim {

// Memory from aligned_alloc() has to go back through free(); the default deleter would call delete
// on it.
void MemoryMap::FreeDeleter::operator()(std::uint8_t *p) const { std::free(p); }

MemoryMap::MemoryMap(uc_engine *engine) : engine_(engine) {
    // Page-aligned because it backs guest pages. aligned_alloc() also wants a size that is a
    // multiple of the alignment, which 2 MiB is.
    display_.reset(static_cast<std::uint8_t *>(std::aligned_alloc(kPageSize, kDisplayMemorySize)));
    if (!display_) throw std::bad_alloc();
    std::memset(display_.get(), 0, kDisplayMemorySize);
    auto check = [](uc_err error, const char *what) {
        if (error != UC_ERR_OK) throw std::runtime_error(std::string("cannot map ") + what + ": " + uc_strerror(error));
    };
    check(uc_mem_map(engine_, kUserMemoryBase, kUserMemorySize, UC_PROT_ALL), "user memory");
    check(uc_mem_map_ptr(engine_, kDisplayMemoryBase, kDisplayMemorySize, UC_PROT_READ | UC_PROT_WRITE, display_.get()),
          "display memory");
    check(uc_mem_map_ptr(engine_, kDisplayMemoryUncachedBase, kDisplayMemorySize, UC_PROT_READ | UC_PROT_WRITE,
                         display_.get()),
          "the uncached view of display memory");
}

std::vector<MemoryMap::PartialPage> MemoryMap::protectCode(std::uint32_t start, std::uint32_t end) {
    codeStart_ = start;
    codeEnd_ = end;
    std::vector<PartialPage> partial;
    if (start >= end) return partial;
    // The start rounds up and the end rounds down, so no page shared with data is protected. For
    // 0x08804100 to 0x08807200 the whole pages are 0x08805000 to 0x08807000, and the pieces below
    // and above them are returned.
    const std::uint32_t firstWhole = (start + kPageSize - 1) & ~(kPageSize - 1);
    const std::uint32_t lastWhole = end & ~(kPageSize - 1);
    if (firstWhole < lastWhole) {
        uc_err error = uc_mem_protect(engine_, firstWhole, lastWhole - firstWhole, UC_PROT_READ | UC_PROT_EXEC);
        if (error != UC_ERR_OK) throw std::runtime_error(std::string("cannot write-protect the code: ") + uc_strerror(error));
        if (start < firstWhole) partial.push_back({start, firstWhole});
        if (lastWhole < end) partial.push_back({lastWhole, end});
    } else {
        // No whole page fits, as with 0x08804800 to 0x08805200, where both bounds round to
        // 0x08805000. The engine protects nothing here, so the caller has to watch the entire
        // range.
        partial.push_back({start, end});
    }
    return partial;
}

bool MemoryMap::inCode(std::uint32_t address, std::uint32_t size) const {
    // The sum is 64-bit so that a range near the top of the address space does not wrap to a small
    // end and miss the overlap.
    return address < codeEnd_ && address + static_cast<std::uint64_t>(size) > codeStart_;
}

std::string MemoryMap::regionName(std::uint32_t address) {
    if (address >= kUserMemoryBase && address < kUserMemoryEnd) return "user memory";
    if (address >= kDisplayMemoryBase && address < kDisplayMemoryBase + kDisplayMemorySize) return "display memory";
    if (address >= kDisplayMemoryUncachedBase && address < kDisplayMemoryUncachedBase + kDisplayMemorySize)
        return "display memory (uncached view)";
    return "unmapped memory";
}

bool MemoryMap::mapped(std::uint32_t address, std::uint32_t size) {
    // A range must fit inside one region, and its end is kept in 64 bits: 0xFFFFFFFF with size 2
    // ends at 0x100000001, not at 1.
    const std::uint64_t end = std::uint64_t(address) + size;
    auto within = [&](std::uint32_t base, std::uint32_t length) { return address >= base && end <= std::uint64_t(base) + length; };
    return within(kUserMemoryBase, kUserMemorySize) || within(kDisplayMemoryBase, kDisplayMemorySize) ||
           within(kDisplayMemoryUncachedBase, kDisplayMemorySize);
}

std::vector<std::uint8_t> MemoryMap::read(std::uint32_t address, std::uint32_t size, const std::string &what) const {
    if (!mapped(address, size)) throw MemoryError(what + " at " + hex32(address) + " lies in " + regionName(address));
    std::vector<std::uint8_t> bytes(size);
    if (size && uc_mem_read(engine_, address, bytes.data(), size) != UC_ERR_OK)
        throw MemoryError(what + " at " + hex32(address) + " cannot be read");
    return bytes;
}

std::uint32_t MemoryMap::readWord(std::uint32_t address, const std::string &what) const {
    return readLe32(read(address, 4, what), 0);
}

std::string MemoryMap::readString(std::uint32_t address, std::uint32_t maxLength, const std::string &what) const {
    std::string text;
    // Up to maxLength characters plus the terminator are looked at, hence <=. Checking byte by
    // byte accepts a string that ends just before the end of a region.
    for (std::uint32_t i = 0; i <= maxLength; ++i) {
        if (!mapped(address + i, 1))
            throw MemoryError(what + " at " + hex32(address) + " runs into " + regionName(address + i));
        char c = 0;
        uc_mem_read(engine_, address + i, &c, 1);
        if (c == 0) return text;
        text.push_back(c);
    }
    throw MemoryError(what + " at " + hex32(address) + " is not NUL-terminated within " + std::to_string(maxLength) + " bytes");
}

void MemoryMap::write(std::uint32_t address, std::span<const std::uint8_t> bytes, const std::string &what) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (!mapped(address, size)) throw MemoryError(what + " at " + hex32(address) + " lies in " + regionName(address));
    // The partial pages from protectCode() stay writable in the engine, so this test is what keeps
    // services out of the code there.
    if (inCode(address, size)) throw MemoryError(what + " at " + hex32(address) + " lies in the module's code");
    if (size && uc_mem_write(engine_, address, bytes.data(), size) != UC_ERR_OK)
        throw MemoryError(what + " at " + hex32(address) + " cannot be written");
}

void MemoryMap::writeWord(std::uint32_t address, std::uint32_t value, const std::string &what) {
    std::uint8_t bytes[4];
    writeLe32(bytes, 0, value);
    write(address, bytes, what);
}

void MemoryMap::fill(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
    std::vector<std::uint8_t> bytes(size, value);
    write(address, bytes, "filled memory");
}

}  // namespace sim
