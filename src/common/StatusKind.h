#pragma once

// What a status message says of an operation: it worked, it failed, or it is still running. Flows decide
// the kind; the status line gives each kind its look.
enum class StatusKind { Success, Error, Progress };
