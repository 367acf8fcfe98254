// The handheld's address map as the module sees it: user memory and display
// memory (mapped twice: the cached and the uncached view share one buffer).
// Nothing else is mapped, so any other access faults.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::uint32_t kUserMemoryBase = 0x08800000;
inline constexpr std::uint32_t kUserMemorySize = 24u << 20;
inline constexpr std::uint32_t kUserMemoryEnd = kUserMemoryBase + kUserMemorySize;
inline constexpr std::uint32_t kDisplayMemoryBase = 0x04000000;
inline constexpr std::uint32_t kDisplayMemoryUncachedBase = 0x44000000;
inline constexpr std::uint32_t kDisplayMemorySize = 2u << 20;
inline constexpr std::uint32_t kPageSize = 0x1000;

// A service was handed memory it cannot use (unmapped, or the module's code).
class MemoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class MemoryMap {
  public:
    explicit MemoryMap(uc_engine *engine);
    MemoryMap(const MemoryMap &) = delete;
    MemoryMap &operator=(const MemoryMap &) = delete;

    // Write-protects the code and read-only data in [start, end). Whole pages
    // become read/execute; the parts of pages shared with data are returned
    // so the caller can watch writes to them.
    struct PartialPage {
        std::uint32_t start, end;
    };
    std::vector<PartialPage> protectCode(std::uint32_t start, std::uint32_t end);
    bool inCode(std::uint32_t address, std::uint32_t size) const;
    std::uint32_t codeStart() const { return codeStart_; }
    std::uint32_t codeEnd() const { return codeEnd_; }

    // Which region an address lies in: "user memory", "display memory",
    // "display memory (uncached view)", or "unmapped".
    static std::string regionName(std::uint32_t address);
    static bool mapped(std::uint32_t address, std::uint32_t size);

    // Accesses on behalf of a service: throw MemoryError naming `what` when
    // the range is unmapped or, for writes, lies in the module's code.
    std::vector<std::uint8_t> read(std::uint32_t address, std::uint32_t size, const std::string &what) const;
    std::uint32_t readWord(std::uint32_t address, const std::string &what) const;
    std::string readString(std::uint32_t address, std::uint32_t maxLength, const std::string &what) const;
    void write(std::uint32_t address, std::span<const std::uint8_t> bytes, const std::string &what);
    void writeWord(std::uint32_t address, std::uint32_t value, const std::string &what);
    void fill(std::uint32_t address, std::uint32_t size, std::uint8_t value);

    // The display memory buffer, shared by both views.
    std::span<const std::uint8_t> displayMemory() const { return {display_.get(), kDisplayMemorySize}; }

  private:
    struct FreeDeleter {
        void operator()(std::uint8_t *p) const;
    };
    uc_engine *engine_;
    std::unique_ptr<std::uint8_t, FreeDeleter> display_;
    std::uint32_t codeStart_ = 0, codeEnd_ = 0;
};

}  // namespace sim
