/*
 * Writes to a temporary file and renames it over the target once complete, so the old content
 * stays until then. The failure branches after mkstemp remove the temporary before they throw.
 */
#include "file_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim {

void writeFileAtomically(const std::string &path, const std::function<void(std::FILE *)> &write) {
    // The temporary shares the target's directory because rename cannot cross file systems.
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw OutputError(path + ": cannot create the file: " + std::strerror(errno));
    fchmod(fd, 0644);  // as an ordinary new file, not mkstemp's private one
    std::FILE *file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(name.data());
        throw OutputError(path + ": cannot create the file: " + std::strerror(errno));
    }
    try {
        write(file);
    } catch (...) {
        std::fclose(file);
        unlink(name.data());
        throw;
    }
    // Must be read before fclose, which ends the stream's life.
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) {
        unlink(name.data());
        throw OutputError(path + ": cannot write the file");
    }
    if (std::rename(name.data(), path.c_str()) != 0) {
        // Saved first, since unlink may change errno.
        const std::string reason = std::strerror(errno);
        unlink(name.data());
        throw OutputError(path + ": cannot write the file: " + reason);
    }
}

}  // namespace sim
