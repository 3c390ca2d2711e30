// Temporary folders and files for the files tests.
#pragma once

#include <cstdio>
#include <string>

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path; }
    // Path() + "/" + relative
    std::string At(const std::string& relative) const { return path + "/" + relative; }

private:
    std::string path;
};

// Writes bytes to path, making the folders on the way. False on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Makes the folder and its parents.
bool MakeFolders(const std::string& path);
// The whole content of an open stream from where it stands, at most limit bytes.
std::string ReadStream(FILE* stream, std::size_t limit);
