// A capture file opened for writing, in binary mode. Failures say the file's
// name and the system's reason.
#pragma once

#include <fstream>
#include <string>

namespace pinvale::captures {

class OutputFile {
public:
    // Throws std::runtime_error when the file cannot be made.
    explicit OutputFile(const std::string& path);
    std::ostream& Stream() { return m_stream; }
    // Throws std::runtime_error when anything written was lost.
    void Close();

private:
    std::string m_path;
    std::ofstream m_stream;
};

} // namespace pinvale::captures
