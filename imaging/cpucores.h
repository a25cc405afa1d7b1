#pragma once

namespace platform {

// The cores this process may run on: its CPU affinity (what a container, `taskset` or a
// cgroup's cpuset leaves it), not the machine's count; at least 1. Every decision of how
// many threads to start counts them here. Any thread.
int usableCores();

} // namespace platform
