// The pack-archive writer shared by the pfdpack command and the tests.
#include "tools/pfdpack/pfd_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/files.h"
#include "shell/pack_file.h"

namespace {

void PutU32(std::string* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

void SplitMemberName(const std::string& fileName, std::string* name, std::string* extension) {
    std::size_t dot = std::string::npos;
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        if (IsCp932LeadByte(static_cast<unsigned char>(fileName[i])) && i + 1 < fileName.size()) {
            ++i;
            continue;
        }
        if (fileName[i] == '.') dot = i;
    }
    if (dot == std::string::npos) {
        *name = fileName;
        extension->clear();
    } else {
        *name = fileName.substr(0, dot);
        *extension = fileName.substr(dot + 1);
    }
    // The reader compares the first 21 and 3 bytes of a request as raw bytes,
    // so the stored forms are cut there the same way.
    if (name->size() > PackNameSize) name->resize(PackNameSize);
    if (extension->size() > PackExtensionSize) extension->resize(PackExtensionSize);
}

int BuildPackArchive(const std::vector<PackMember>& members, std::string* archive,
                     std::string* error) {
    std::uint64_t offset = 4 + static_cast<std::uint64_t>(members.size()) * PackEntrySize;
    std::uint64_t total = offset;
    for (const PackMember& m : members) total += m.Data.size();
    if (total > UINT32_MAX) {
        *error = "archive would be larger than 4 GiB";
        return 0;
    }
    archive->clear();
    archive->reserve(static_cast<std::size_t>(total));
    PutU32(archive, static_cast<std::uint32_t>(members.size()));
    for (const PackMember& m : members) {
        std::string name = m.Name.substr(0, PackNameSize);
        std::string extension = m.Extension.substr(0, PackExtensionSize);
        name.resize(PackNameSize, '\0');
        extension.resize(PackExtensionSize, '\0');
        archive->append(name);
        archive->append(extension);
        PutU32(archive, static_cast<std::uint32_t>(offset));
        PutU32(archive, static_cast<std::uint32_t>(m.Data.size()));
        offset += m.Data.size();
    }
    for (const PackMember& m : members) archive->append(m.Data);
    return 1;
}

namespace {

struct FolderMember {
    std::string File; // its name in the folder
    std::string Name;
    std::string Extension;
    std::uint64_t Size;
};

// Copies size bytes of the file at path to out, a block at a time. What
// reads as zeros is passed over (out's size is set at the end), the file's
// holes without reading them: a sparse file stays sparse and costs the
// packer its data only. False when the file holds another number of bytes
// than it had when it was listed, or on an I/O error.
bool CopyMember(const std::string& path, std::uint64_t size, FILE* out) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::vector<char> block(1 << 16), zeros(block.size());
    const long base = std::ftell(out);
    bool ok = base >= 0;
    for (std::uint64_t done = 0; ok && done < size;) {
        // The next stretch of data; a file system that cannot tell holes
        // says all of it is data.
        off_t data = lseek(in, static_cast<off_t>(done), SEEK_DATA);
        if (data < 0) data = errno == ENXIO ? static_cast<off_t>(size) : static_cast<off_t>(done);
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole <= data || static_cast<std::uint64_t>(hole) > size)
            hole = static_cast<off_t>(size);
        for (done = static_cast<std::uint64_t>(data);
             ok && done < static_cast<std::uint64_t>(hole);) {
            std::size_t want = static_cast<std::uint64_t>(hole) - done < block.size()
                                   ? static_cast<std::size_t>(hole - static_cast<off_t>(done))
                                   : block.size();
            ssize_t got = pread(in, block.data(), want, static_cast<off_t>(done));
            if (got <= 0) {
                ok = false;
                break;
            }
            if (std::memcmp(block.data(), zeros.data(), static_cast<std::size_t>(got)) != 0)
                ok = std::fseek(out, base + static_cast<long>(done), SEEK_SET) == 0 &&
                     std::fwrite(block.data(), 1, static_cast<std::size_t>(got), out) ==
                         static_cast<std::size_t>(got);
            done += static_cast<std::uint64_t>(got);
        }
        if (data >= static_cast<off_t>(size)) done = size;
    }
    // A file that changed size since it was listed would not fit its entry.
    struct stat st;
    ok = ok && fstat(in, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size;
    close(in);
    return ok && std::fseek(out, base + static_cast<long>(size), SEEK_SET) == 0;
}

} // namespace

int PackFolder(const std::string& folder, const std::string& archivePath, std::string* error) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        *error = "cannot open folder " + folder;
        return 0;
    }
    std::vector<std::string> files;
    while (struct dirent* entry = readdir(dir)) {
        std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());

    // The members are listed with their sizes first: the archive is written
    // a block at a time, never held whole, and one that could not hold its
    // members' 32-bit offsets and sizes is refused before anything is read.
    std::vector<FolderMember> members;
    std::set<std::string> keys;
    std::uint64_t total = 4 + static_cast<std::uint64_t>(files.size()) * PackEntrySize;
    for (const std::string& file : files) {
        std::string cp932;
        if (!Utf8ToCp932(file.data(), file.size(), &cp932)) {
            *error = "file name has no code page 932 form: " + file;
            return 0;
        }
        // A name that holds a separator once in code page 932 (U+00A5 becomes
        // the backslash byte) could never be asked for.
        if (!IsSafeFileName(cp932.c_str())) {
            *error = "file name cannot be asked for in a game path: " + file;
            return 0;
        }
        FolderMember member;
        member.File = file;
        SplitMemberName(cp932, &member.Name, &member.Extension);
        std::string key = member.Name + '\0' + member.Extension;
        LowerAscii(key.data(), static_cast<int>(member.Name.size()));
        LowerAscii(key.data() + member.Name.size() + 1, static_cast<int>(member.Extension.size()));
        if (!keys.insert(key).second) {
            *error = "two files would be stored under one name: " + file;
            return 0;
        }
        struct stat st;
        if (stat((folder + "/" + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            *error = "cannot read " + file;
            return 0;
        }
        member.Size = static_cast<std::uint64_t>(st.st_size);
        total += member.Size;
        if (total > UINT32_MAX) {
            *error = "archive would be larger than 4 GiB";
            return 0;
        }
        members.push_back(std::move(member));
    }

    std::string table;
    PutU32(&table, static_cast<std::uint32_t>(members.size()));
    std::uint64_t offset = 4 + static_cast<std::uint64_t>(members.size()) * PackEntrySize;
    for (const FolderMember& m : members) {
        std::string name = m.Name, extension = m.Extension;
        name.resize(PackNameSize, '\0');
        extension.resize(PackExtensionSize, '\0');
        table += name + extension;
        PutU32(&table, static_cast<std::uint32_t>(offset));
        PutU32(&table, static_cast<std::uint32_t>(m.Size));
        offset += m.Size;
    }

    std::string temporary = archivePath + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        *error = "cannot create " + temporary;
        return 0;
    }
    bool ok = std::fwrite(table.data(), 1, table.size(), out) == table.size();
    for (const FolderMember& m : members) {
        if (!ok) break;
        if (!CopyMember(folder + "/" + m.File, m.Size, out)) {
            std::fclose(out);
            std::remove(temporary.c_str());
            *error = "cannot read " + m.File + " whole (did it change?)";
            return 0;
        }
    }
    // Zeros passed over at the end still count: the file ends where the
    // archive does.
    ok = ok && std::fflush(out) == 0 && ftruncate(fileno(out), static_cast<off_t>(total)) == 0;
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), archivePath.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = "cannot write " + archivePath;
        return 0;
    }
    return 1;
}
