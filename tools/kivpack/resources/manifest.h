// Application manifests: the one kivpack writes for an execution level, the
// check of one that an author gives whole, and the level read back.
//
// Windows reads the manifest (resource type 24, number 1) before the
// program's first instruction: it decides whether the program asks for
// elevation, which Windows versions it was made for (which ends the
// compatibility shims that a legacy installer gets), and whether the system
// scales its window as a bitmap on a high-DPI screen.
#ifndef KIV_TOOLS_KIVPACK_MANIFEST_H
#define KIV_TOOLS_KIVPACK_MANIFEST_H

#include <cstddef>
#include <string>
#include <vector>

namespace kivpack {

// The largest manifest kivpack embeds; real ones are a few kilobytes.
enum { kMaxManifestSize = 1 << 20, kMaxManifestDepth = 64 };

// Whether `level` is asInvoker, highestAvailable or requireAdministrator.
bool IsExecutionLevel(const std::string& level);

// The manifest for `level` (one of the three above), UTF-8: the execution
// level (uiAccess false) in a trustInfo element that declares its namespace
// once, the supported Windows versions from Vista to 11, and system-wide DPI
// awareness. No dependency on the common controls.
std::string ExecutionLevelManifest(const std::string& level);

// Why the `size` bytes at `bytes` cannot serve as an application manifest,
// or empty when they can. The check is bounded (at most kMaxManifestSize
// bytes, elements at most kMaxManifestDepth deep, no entity but the five
// predefined ones and character references) and asks for: UTF-8 (a byte
// order mark is allowed, an encoding declaration must say UTF-8), no
// DOCTYPE or other declaration, well-formed comments, processing
// instructions and CDATA sections, balanced elements, quoted attributes
// without '<' and without duplicates, bound namespace prefixes, and one
// root element `assembly` in the namespace urn:schemas-microsoft-com:asm.v1.
std::string ManifestProblem(const unsigned char* bytes, size_t size);

// The `level` of the first requestedExecutionLevel element of a manifest
// that passes ManifestProblem; false when there is none (or the manifest
// does not pass).
bool ReadExecutionLevel(const unsigned char* bytes, size_t size, std::string* level);

}  // namespace kivpack

#endif
