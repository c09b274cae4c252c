#pragma once

#include <QString>

namespace Pylon::FileSystem {

// Copies a file or a whole folder tree. Symbolic links found inside a copied folder are
// not followed (neither their target nor its contents are copied). Hidden entries are
// not copied. Without overwrite an existing target file makes the copy fail; with it the
// old target is replaced only once the new copy is complete.
bool copyPath(const QString &source, const QString &target, bool overwrite);

// Deletes a file or a folder tree; with keepRoot only the folder's contents. Symbolic
// links are removed as links: nothing they point to is touched.
bool deletePath(const QString &path, bool keepRoot);

} // namespace Pylon::FileSystem
