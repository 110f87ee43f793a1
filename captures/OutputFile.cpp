/*
 * Opens a capture file, truncating any old content, and turns a failed open or a failed close into
 * std::runtime_error naming the path.
 */
#include "OutputFile.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pinvale::captures {

OutputFile::OutputFile(const std::string& path) : m_path(path), m_stream(path, std::ios::binary | std::ios::trunc)
{
    if (!m_stream) throw std::runtime_error("Cannot write '" + path + "': " + std::strerror(errno) + ".");
}

void OutputFile::Close()
{
    m_stream.close();
    if (!m_stream) throw std::runtime_error("Writing '" + m_path + "' failed; the file is incomplete.");
}

} // namespace pinvale::captures
