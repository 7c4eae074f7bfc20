/*
 * Reads whole files and turns errno values into messages in the program's language. systemError
 * puts the operation and path before the text, so the texts are lower-case fragments: ENOENT on
 * opening /x gives "open /x: tiedostoa tai kansiota ei ole". readFile reports its failures through
 * it.
 */
#include "core/files.h"

#include <cerrno>
#include <cstring>

namespace nevo {

std::string systemErrorText(int err) {
  // What a course setter can act on, in the program's language; the rare
  // rest keep the system's own words.
  switch (err) {
    case ENOENT:
      return "tiedostoa tai kansiota ei ole";
    case EACCES:
    case EPERM:
      return "ei käyttöoikeutta";
    case EROFS:
      return "levylle ei voi kirjoittaa (vain luku)";
    case ENOSPC:
      return "levy on täynnä";
#ifdef EDQUOT
    // Not every system defines this code, hence the guard.
    case EDQUOT:
      return "levytilan kiintiö on täynnä";
#endif
    case EFBIG:
      return "tiedosto on liian suuri";
    case EISDIR:
      return "nimellä on kansio";
    case ENOTDIR:
      return "polun osa ei ole kansio";
    case EEXIST:
      return "tiedosto on jo olemassa";
    case EIO:
      return "levyn luku- tai kirjoitusvirhe";
    case ENAMETOOLONG:
      return "nimi on liian pitkä";
    case ELOOP:
      return "liian monta linkkiä peräkkäin";
    case EMFILE:
    case ENFILE:
      return "liian monta avointa tiedostoa";
    case EBUSY:
      return "tiedosto on varattu";
    case EXDEV:
      return "kohde on eri levyllä";
    default:
      return std::strerror(err);
  }
}

Status systemError(const std::string& op, const std::string& path, int err) {
  return Status::Error(op + " " + path + ": " + systemErrorText(err));
}

Result<std::string> readFile(const std::string& path) {
  std::FILE* f = openFile(path, "rb");
  if (!f) return systemError("open", path, errno);
  std::string out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart. An
  // empty file is a success with empty text.
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int err = errno;
  std::fclose(f);
  if (failed) return systemError("read", path, err);
  return out;
}

}  // namespace nevo
