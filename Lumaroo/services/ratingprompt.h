#pragma once

#include <QString>
#include <QtGlobal>

// The launch counter and the one-time rating prompt. Everything here runs on the main
// thread. Stored in the app's standard store:
//   "appLaunchCounter" (integer, absent 0): launches so far, this one included once
//     recordAppLaunch has run; read once per process, then only the in-memory copy.
//   "appIsReviewed" (bool, absent false): the prompt has been shown; read at each use and
//     written before the prompt shows.

// Adds one to the launch counter and stores it at once. Once per process, at start-up.
void recordAppLaunch();
// The process-wide copy of "appLaunchCounter".
qint64 appLaunchCounter();

// The editor's add-photo tap, before anything else of it. True: the tap was taken for the
// rating prompt and the caller does nothing more. False: the tap was counted and the add
// goes ahead. The prompt comes on the fifth tap of a run, never during the first launch,
// never once "appIsReviewed" is set, never twice in one run.
bool checkRatingPrompt();
// Add-photo taps that went ahead in this process (plus the jump past the prompt).
qint64 addPhotoCounter();

// The one-time prompt: does nothing when "appIsReviewed" is set; otherwise sets it, then
// presents an alert (empty title, "Would you like to rate us on the App Store?", buttons
// "Not Now" and "Rate Us") through presentOnTop.
void showRateUsAlert();
// "Rate Us": asks for the store's rating request in the first foreground-active scene, if
// any, and logs "AppStore_Reviewed" with "fromReviewAlert" = "true" in every case.
void requestAppStoreReview();
// The More screen's rate row: opens writeReviewURL() and logs "AppStore_Reviewed" with
// "fromReviewAlert" = "false".
void openWriteReviewPage();

// The app's store page (build-time setting) and that page followed by "?action=write-review".
QString appStorePageURL();
QString writeReviewURL();

// Forgets addPhotoCounter (a new process, as far as tests are concerned). The launch counter
// is a platform::ProcessIntegerSetting, which the test sandbox resets.
void resetRatingPromptForTesting();
