#pragma once
// Process-wide text constants of the foundation library, defined once and never written.
namespace PLUTIL {

// Parts of the version text ("8.0.26").
inline constexpr char kVersionMajor[] = "8";
inline constexpr char kVersionMinor[] = "0";
inline constexpr char kVersionBuild[] = "26";

// Fallback drive of the data and install folders.
inline constexpr char kDefaultDrive[] = "C:";
// Folder under the drive used when the registry names no data folder.
inline constexpr char kDefaultDataFolder[] = "\\vs";

// Registry: the product's uninstall key (HKEY_LOCAL_MACHINE, 32-bit view) and its values.
inline constexpr char kRegistryHive[] = "HKEY_LOCAL_MACHINE";
inline constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr char kProductKey[] = "corvel";
inline constexpr char kDataLocationValue[] = "DataLocation";
inline constexpr char kInstallLocationValue[] = "InstallLocation";

// Sub-folders of the data folder.
inline constexpr char kFolderDatabase[] = "\\DATABASE";
inline constexpr char kFolderTraceLogs[] = "\\TRACELOGS";
inline constexpr char kFolderTemplates[] = "\\TEMPLATES";
inline constexpr char kFolderVmUser[] = "\\VMUSER";
inline constexpr char kFolderVmSystem[] = "\\VMSYSTEM";
inline constexpr char kFolderLanguage[] = "\\LANGUAGE";
inline constexpr char kFolderSchedEvents[] = "\\SCHEDEVENTS";
inline constexpr char kFolderTemp[] = "\\TEMP";
// Custom files under templates and languages.
inline constexpr char kFolderCustom[] = "\\CUSTOM";

// Characters written as "&#NN;" in the text form of a tagged message:
// question mark, ampersand, equals sign, semicolon, CR, LF, tab.
inline constexpr char kEscapedCharacters[] = "?&=;\r\n\t";

}  // namespace PLUTIL
