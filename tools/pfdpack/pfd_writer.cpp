// The pack-archive writer shared by the pfdpack command and the tests.
#include "tools/pfdpack/pfd_writer.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "platform/files.h"
#include "shell/pack_file.h"

namespace {

void PutU32(std::string* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool ReadWhole(const std::string& path, std::string* data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data->clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data->append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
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

    std::vector<PackMember> members;
    std::set<std::string> keys;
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
        PackMember member;
        SplitMemberName(cp932, &member.Name, &member.Extension);
        std::string key = member.Name + '\0' + member.Extension;
        LowerAscii(key.data(), static_cast<int>(member.Name.size()));
        LowerAscii(key.data() + member.Name.size() + 1, static_cast<int>(member.Extension.size()));
        if (!keys.insert(key).second) {
            *error = "two files would be stored under one name: " + file;
            return 0;
        }
        if (!ReadWhole(folder + "/" + file, &member.Data)) {
            *error = "cannot read " + file;
            return 0;
        }
        members.push_back(std::move(member));
    }

    std::string archive;
    if (!BuildPackArchive(members, &archive, error)) return 0;
    std::string temporary = archivePath + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        *error = "cannot create " + temporary;
        return 0;
    }
    bool ok = std::fwrite(archive.data(), 1, archive.size(), out) == archive.size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), archivePath.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = "cannot write " + archivePath;
        return 0;
    }
    return 1;
}
