//! Reporting events from Rust through libvantrel's C entry point.
//!
//! Conventions, as the C header states them for its callers:
//!  1. A report returns the number of bytes the event device accepted, or the `io::Error` of
//!     the errno the library set: `InvalidInput` (EINVAL) for refused text, the failed open's
//!     or write's own error when the device failed (`NotFound` when there is no device).
//!  2. The JSON text must be one JSON object; it is parsed and written as compact JSON.
//!  3. No call panics or keeps state; the device is opened and closed for every report, and
//!     calls on several threads are independent.
//!
//! Usage:
//!
//! ```no_run
//! let written = vantrel::send_event(1001, r#"{"reason":"boot"}"#)?;
//! # Ok::<(), std::io::Error>(())
//! ```

use std::ffi::CString;
use std::io;
use std::os::raw::{c_char, c_int};

extern "C" {
    fn sendEventVantrel(event_id: c_int, json: *const c_char) -> c_int;
}

/// Reports an event with `id` and the JSON object text `json`. Text that does not parse or is
/// no object gives `InvalidInput` and reports nothing; so does text with a NUL byte inside,
/// which C cannot be given, and which is refused before the library is called.
pub fn send_event(id: i32, json: &str) -> io::Result<usize> {
    let json = CString::new(json).map_err(|_| {
        io::Error::new(
            io::ErrorKind::InvalidInput,
            "the JSON text holds a NUL byte",
        )
    })?;
    // SAFETY: `json` is a NUL-terminated string that lives until the call returns, and the
    // library copies it before it returns.
    let written = unsafe { sendEventVantrel(id, json.as_ptr()) };
    usize::try_from(written).map_err(|_| io::Error::last_os_error())
}
