// Which image an extraction expands, and therefore how it is handed over.
#ifndef KIV_CONTAINER_LAUNCH_MODE_H
#define KIV_CONTAINER_LAUNCH_MODE_H

// Library comes first so that the bootstrapper's state starts out as Library
// without an initialiser (which would cost the stub a data section of its
// own).
enum class LaunchMode { Library, Program };

#endif
