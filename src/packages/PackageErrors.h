#pragma once

// Locale keys of the failures that the package library reports.
namespace PackageError {
inline constexpr char UnsafePath[] = "Component.UnsafePath";
inline constexpr char InvalidArchive[] = "Component.InvalidArchive";
inline constexpr char FileMissing[] = "Component.FileMissing";
inline constexpr char DownloadFailed[] = "Download.Failed";
inline constexpr char SaveFailed[] = "Download.SaveFailed";
}
