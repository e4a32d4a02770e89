#pragma once

// How one of the raw-loader dialogs ended. Only Changed hands a value on.
enum class rawLoaderOutcome {
    Open, // not closed yet
    Cancelled,
    Unchanged, // accepted, but nothing to hand on
    Changed,
    Malformed // refused after a warning; nothing changes
};
