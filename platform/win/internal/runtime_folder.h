// The runtime folder Qt asks for, before the application starts.
//
// Qt wants XDG_RUNTIME_DIR to name a folder that only the user can enter,
// and complains on standard error when it is not set, as it is not in root's
// shells, containers and services. EnsureRuntimeFolder gives such a process
// the folder Qt itself would fall back to (runtime-<user> in the temporary
// folder), made private to the user; where that name is taken by anything
// else (another user's folder, a file, a link), a new private folder of its
// own. A set XDG_RUNTIME_DIR is left as it is.
#pragma once

namespace rbwin {

void EnsureRuntimeFolder();

} // namespace rbwin
