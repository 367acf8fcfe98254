/*
 * Turns single instruction words into text with capstone. The factory opens the handle and hands
 * it to an object that closes it when the last shared pointer goes.
 */
#include "capstone_disassembler.h"

#include <capstone/capstone.h>

namespace sim {
namespace {

class CapstoneDisassembler final : public Disassembler {
  public:
    // Takes over an open handle, which the destructor closes; a copy would close it a second time,
    // hence no copying.
    explicit CapstoneDisassembler(csh handle) : handle_(handle) {}
    ~CapstoneDisassembler() override { cs_close(&handle_); }
    CapstoneDisassembler(const CapstoneDisassembler &) = delete;
    CapstoneDisassembler &operator=(const CapstoneDisassembler &) = delete;

    std::optional<std::string> disassemble(std::uint32_t word, std::uint32_t pc) const override {
        // Lowest byte first, whatever the host's order: 0x27BDFFE0 becomes E0 FF BD 27.
        const std::uint8_t bytes[4] = {std::uint8_t(word), std::uint8_t(word >> 8), std::uint8_t(word >> 16),
                                       std::uint8_t(word >> 24)};
        cs_insn *insn = nullptr;
        // capstone allocates the instruction only on success, so there is nothing to free here.
        if (cs_disasm(handle_, bytes, 4, pc, 1, &insn) != 1) return std::nullopt;
        std::string text = std::string(insn->mnemonic) + (insn->op_str[0] ? " " : "") + insn->op_str;
        cs_free(insn, 1);
        return text;
    }

  private:
    csh handle_;
};

}  // namespace

std::shared_ptr<const Disassembler> capstoneDisassembler() {
    csh handle;
    if (cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS32 | CS_MODE_LITTLE_ENDIAN), &handle) != CS_ERR_OK)
        return nullptr;
    return std::make_shared<const CapstoneDisassembler>(handle);
}

}  // namespace sim
