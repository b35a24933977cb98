#pragma once
// The product's file types (extension and folder of each) and new, unique file paths: eight-
// character names from the counter "filenames.dat" that the product's services and these programs
// share under the named mutex "UNIQUEFILENAME".
#include <cstdint>
#include <string>

namespace CONFIG {

// File types; those without an extension are kept by number only.
enum PLFileType : int32_t {
    PLFT_NONE = 0, PLFT_DBGAPP = 1, PLFT_BAT = 2, PLFT_BMP = 3, PLFT_COM = 4, PLFT_TYPE5 = 5,
    PLFT_CPL = 6, PLFT_CRP = 7, PLFT_DAT = 8, PLFT_TYPE9 = 9, PLFT_EVT = 10, PLFT_EXE = 11,
    PLFT_GIF = 12, PLFT_GRT = 13, PLFT_HTM = 14, PLFT_HTML = 15, PLFT_IDX = 16, PLFT_INI = 17,
    PLFT_JPG = 18, PLFT_TYPE19 = 19, PLFT_TYPE20 = 20, PLFT_LOG = 21, PLFT_LTC = 22, PLFT_LTT = 23,
    PLFT_MAP = 24, PLFT_MBX = 25, PLFT_MDF = 26, PLFT_MDT = 27, PLFT_MIF = 28, PLFT_MSG = 29,
    PLFT_NTF = 30, PLFT_PBX = 31, PLFT_PDF = 32, PLFT_PY = 33, PLFT_PYC = 34, PLFT_RTX = 35,
    PLFT_TYPE36 = 36, PLFT_SDB = 37, PLFT_SDF = 38, PLFT_TIF = 39, PLFT_TMP = 40, PLFT_TPL = 41,
    PLFT_TXT = 42, PLFT_VOX = 43, PLFT_WAV = 44, PLFT_WPR = 45, PLFT_ZIP = 46,
    PLFT_LAST = PLFT_ZIP
};

// Sub-folders of the file types below the data folder.
inline constexpr char kFolderGreetings[] = "\\VMUSER\\GREETINGS";
inline constexpr char kFolderMessages[] = "\\VMUSER\\MESSAGES";
inline constexpr char kFolderNotifications[] = "\\VMUSER\\NOTIFICATIONS";
inline constexpr char kFolderPbxTemplate[] = "\\VMSYSTEM\\PBXTEMPLATE";

// The unique-name counter: key "LastUniqueFile" of section "SYSTEM" in "filenames.dat" under the
// data folder's "\DATABASE", guarded by the named mutex "UNIQUEFILENAME".
inline constexpr char kUniqueFileCounter[] = "filenames.dat";
inline constexpr char kUniqueFileSection[] = "SYSTEM";
inline constexpr char kUniqueFileKey[] = "LastUniqueFile";
inline constexpr char kUniqueFileMutex[] = "UNIQUEFILENAME";
// How long a caller waits for the counter before it makes a name from the time.
inline constexpr uint32_t kUniqueFileWait = 1000;

// Base-36 text of a non-negative number: A..Z are 0..25 and the digits 0..9 are 26..35, most
// significant first; 0 (and a negative number) gives the empty text.
std::string ToBase36(int32_t number);

class PLFile {
public:
    // The path of a new message file "folder\" + prefix + unique name + ".MSG" that did not exist
    // when checked; the type is then 29. After 9000 names in a row that exist, the path is empty
    // and the type 0.
    PLFile(const std::string& folder, const std::string& prefix);
    // Removes the file when told to and it is a regular file.
    virtual ~PLFile();
    PLFile(const PLFile&) = delete;
    PLFile& operator=(const PLFile&) = delete;

    // folder (the data folder when empty) followed by the type's sub-folder.
    virtual std::string FolderForType(int32_t type, const std::string& folder);

    static std::string ExtensionForType(int32_t type, bool withDot);
    // Case and one leading "." ignored; 0 when no type has that extension.
    static int32_t TypeFromExtension(const std::string& extension);
    // The path from its last "." on; empty when it holds none.
    std::string GetExtension() const;
    // Completes a relative path with the current folder (see plfile.cpp).
    static std::string MakeAbsolute(const std::string& path);
    // At most 8 characters: the prefix and the next counter value in base 36, padded with "0";
    // a name from the UTC time when the counter cannot be had within a second.
    static std::string UniqueName(const std::string& prefix);

    const std::string& Path() const { return path_; }
    int32_t Type() const { return type_; }
    bool DeleteOnDestroy() const { return deleteOnDestroy_; }
    void SetDeleteOnDestroy(bool on) { deleteOnDestroy_ = on; }

private:
    int32_t type_ = PLFT_NONE;
    bool deleteOnDestroy_ = false;
    std::string path_;
};

}  // namespace CONFIG
