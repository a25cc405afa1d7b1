#pragma once

// Registers the shell's scenes: "LaunchScreen"/"LaunchScreen", "Main"/"ContainerViewController"
// (HomeVC and the editor's navigation stack embedded in its container view) and
// "Main"/"MoreViewController". Idempotent.
void registerShellScenes();
