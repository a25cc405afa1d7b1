#pragma once

// Registers the editor's scene "Main"/"ViewController" with platform::Storyboard
// (idempotent). Call once at start-up, before the first page is made.
void registerEditorScenes();
