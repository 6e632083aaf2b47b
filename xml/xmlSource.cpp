// Opening a range file for reading: only a regular file is read, and a file
// that is there but cannot be opened is told apart from a missing one.
#include "xml/xmlFile.h"

#include <cerrno>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>

#include "platform/win32.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

int OpenFailure(const char* path, int error) {
  if (error == ENOENT || error == ENOTDIR) return XmlErrFileNotFound;
#ifdef _WIN32
  // A folder fails to open like a locked file does.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return XmlErrNotRegularFile;
#else
  (void)path;
#endif
  return XmlErrFileRead;
}

#ifndef _WIN32
struct CloseDescriptor {
  using Handle = int;
  static Handle None() { return -1; }
  static void Close(Handle fd) { close(fd); }
};
#endif

}  // namespace

UniqueFile XmlOpenForReading(const char* path, int* code) {
  if (!path) {
    *code = XmlErrFileNotFound;
    return UniqueFile();
  }
#ifdef _WIN32
  UniqueFile file(std::fopen(path, "rb"));
  if (!file) {
    *code = OpenFailure(path, errno);
    return file;
  }
  // A disk file, not a pipe or a device (a folder does not open at all).
  // GetFileType asks for the type alone; _fstat64 also fetches the times and
  // attributes, several calls under Wine at every file read.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.Get())));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
    *code = XmlErrNotRegularFile;
    return UniqueFile();
  }
  return file;
#else
  // Without O_NONBLOCK the open of a pipe would wait for a writer for ever.
  UniqueHandle<CloseDescriptor> fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    *code = OpenFailure(path, errno);
    return UniqueFile();
  }
  struct stat info;
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *code = XmlErrNotRegularFile;
    return UniqueFile();
  }
  UniqueFile file(fdopen(fd.Get(), "rb"));
  if (file) fd.Release();
  else *code = XmlErrOutOfMemory;
  return file;
#endif
}
