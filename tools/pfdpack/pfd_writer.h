// Writes ".pfd" pack archives: the entry table, then the members' data in
// table order.
#pragma once

#include <string>
#include <vector>

struct PackMember {
    std::string Name;      // raw name bytes without extension; the first 21 are stored
    std::string Extension; // raw extension bytes without the dot; the first 3 are stored
    std::string Data;
};

// The archive's bytes for members, in their order. Fails (0, with a reason in
// *error) when the archive would not fit 32-bit offsets.
int BuildPackArchive(const std::vector<PackMember>& members, std::string* archive,
                     std::string* error);

// Splits a file name (raw bytes) into the name and extension a member stores
// for it: at the last dot, cut to 21 and 3 bytes.
void SplitMemberName(const std::string& fileName, std::string* name, std::string* extension);

// Packs every regular file of folder (not its subfolders) into the archive at
// archivePath, in byte order of the file names. File names are converted from
// UTF-8 to code page 932. Fails (0, reason in *error) when a name has no code
// page 932 form, when two files would be stored under the same name and
// extension (letter case ignored, as the reader ignores it), when a name
// could not be asked for (a separator or "..", see IsSafeFileName), when the
// archive would not fit 32-bit offsets (told from the files' sizes, before
// any is read), or on an I/O error. The archive is written a block at a
// time, never held whole; blocks of zeros become holes of the file.
int PackFolder(const std::string& folder, const std::string& archivePath, std::string* error);
