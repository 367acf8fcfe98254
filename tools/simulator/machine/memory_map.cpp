#include "memory_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "byte_order.h"

namespace sim {
namespace {

// Zeroed memory aligned to a page, as the unicorn core maps it in place. A
// block this large comes fresh from the system, so calloc leaves its pages
// untouched until they are used.
constexpr std::uintptr_t kHostPage = 4096;

std::uint8_t *zeroedPages(std::size_t size, void *&block) {
    block = std::calloc(size + kHostPage, 1);
    if (!block) throw std::bad_alloc();
    const auto at = (reinterpret_cast<std::uintptr_t>(block) + kHostPage - 1) & ~(kHostPage - 1);
    return reinterpret_cast<std::uint8_t *>(at);
}

std::string where(std::string_view what, std::uint32_t address) { return std::string(what) + " at " + hex32(address); }

}  // namespace

MemoryMap::MemoryMap() {
    user_ = zeroedPages(kUserMemorySize, userBlock_);
    try {
        display_ = zeroedPages(kDisplayMemorySize, displayBlock_);
    } catch (...) {
        std::free(userBlock_);
        throw;
    }
}

MemoryMap::~MemoryMap() {
    std::free(userBlock_);
    std::free(displayBlock_);
}

void MemoryMap::protectCode(std::uint32_t start, std::uint32_t end) {
    codeStart_ = start;
    codeEnd_ = end;
    findOpenStretch();
}

void MemoryMap::protectTraps(std::uint32_t start, std::uint32_t end) {
    trapStart_ = start;
    trapEnd_ = end;
    findOpenStretch();
}

std::uint8_t *MemoryMap::writableElsewhere(std::uint32_t address, std::uint32_t size, std::string_view what) {
    std::uint8_t *bytes = host(address, size);
    if (!bytes || inCode(address, size) || inTraps(address, size)) refuseWrite(address, size, what);
    if (address - kUserMemoryBase >= kUserMemorySize) displayWritten_ = true;
    return bytes;
}

void MemoryMap::findOpenStretch() {
    openStart_ = std::clamp(codeEnd_, kUserMemoryBase, kUserMemoryEnd);
    const std::uint32_t end = trapStart_ < trapEnd_ ? trapStart_ : kUserMemoryEnd;
    openEnd_ = std::clamp(end, openStart_, kUserMemoryEnd);
}

GuestMemoryView MemoryMap::view() { return {user_, display_, codeStart_, codeEnd_, trapStart_, trapEnd_, &displayWritten_}; }

std::string MemoryMap::regionName(std::uint32_t address) {
    if (address >= kUserMemoryBase && address < kUserMemoryEnd) return "user memory";
    if (address >= kDisplayMemoryBase && address < kDisplayMemoryBase + kDisplayMemorySize) return "display memory";
    if (address >= kDisplayMemoryUncachedBase && address < kDisplayMemoryUncachedBase + kDisplayMemorySize)
        return "display memory (uncached view)";
    return "unmapped memory";
}

void MemoryMap::read(std::uint32_t address, std::span<std::uint8_t> into, std::string_view what) const {
    const auto size = static_cast<std::uint32_t>(into.size());
    const std::uint8_t *bytes = host(address, size);
    if (!bytes) throw MemoryError(where(what, address) + " lies in " + regionName(address));
    if (size) std::memcpy(into.data(), bytes, size);
}

std::vector<std::uint8_t> MemoryMap::read(std::uint32_t address, std::uint32_t size, std::string_view what) const {
    std::vector<std::uint8_t> bytes(size);
    read(address, bytes, what);
    return bytes;
}

std::uint32_t MemoryMap::readWord(std::uint32_t address, std::string_view what) const {
    std::uint8_t bytes[4];
    read(address, bytes, what);
    return readLe32(bytes, 0);
}

std::string MemoryMap::readString(std::uint32_t address, std::uint32_t maxLength, std::string_view what) const {
    std::string text;
    for (std::uint32_t i = 0; i <= maxLength; ++i) {
        const std::uint8_t *c = host(address + i, 1);
        if (!c) throw MemoryError(where(what, address) + " runs into " + regionName(address + i));
        if (*c == 0) return text;
        text.push_back(static_cast<char>(*c));
    }
    throw MemoryError(where(what, address) + " is not NUL-terminated within " + std::to_string(maxLength) + " bytes");
}

void MemoryMap::refuseWrite(std::uint32_t address, std::uint32_t size, std::string_view what) const {
    if (!host(address, size)) throw MemoryError(where(what, address) + " lies in " + regionName(address));
    if (inCode(address, size)) throw MemoryError(where(what, address) + " lies in the module's code");
    throw MemoryError(where(what, address) + " lies in the simulator's trap page");
}

void MemoryMap::write(std::uint32_t address, std::span<const std::uint8_t> bytes, std::string_view what) {
    std::uint8_t *into = writable(address, static_cast<std::uint32_t>(bytes.size()), what);
    if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
}

void MemoryMap::writeWord(std::uint32_t address, std::uint32_t value, std::string_view what) {
    std::uint8_t bytes[4];
    writeLe32(bytes, 0, value);
    write(address, bytes, what);
}

void MemoryMap::fill(std::uint32_t address, std::uint32_t size, std::uint8_t value) {
    std::uint8_t *into = writable(address, size, "filled memory");
    if (size) std::memset(into, value, size);
}

}  // namespace sim
