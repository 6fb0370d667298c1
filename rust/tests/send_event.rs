//! send_event against a stand-in device: run under `zoevd --namespace -- ...`, which serves
//! /dev/zoev for this process alone. VANTREL_TEST_ERRNO set to a number says the device
//! refuses every open with that errno (zoevd --refuse-open).

use std::env;
use std::io::ErrorKind;

const RECORD_PREFIX: &str = "EventId ";

/// The bytes of the record line the library writes for `id` and `para_list` (its compact
/// JSON): "EventId ", the id, " -t ", the seconds, " -paraList ", the list.
fn record_length(id: u32, para_list: &str) -> usize {
    let seconds = std::time::SystemTime::now()
        .duration_since(std::time::UNIX_EPOCH)
        .map(|now| now.as_secs() as u32)
        .unwrap_or(0);
    format!("{RECORD_PREFIX}{id} -t {seconds} -paraList {para_list}").len()
}

fn refused_open() -> Option<i32> {
    env::var("VANTREL_TEST_ERRNO")
        .ok()
        .and_then(|text| text.parse().ok())
}

#[test]
fn reports_valid_text_and_refuses_the_rest() {
    if let Some(errno) = refused_open() {
        let error = vantrel::send_event(12, r#"{"a":1}"#).unwrap_err();
        assert_eq!(error.raw_os_error(), Some(errno), "{error}");
        assert_eq!(error.kind(), ErrorKind::NotFound);
        return;
    }
    // (label, id, text, what the report gives: the record's paraList, or the error's kind)
    let cases: [(&str, i32, &str, Result<&str, ErrorKind>); 7] = [
        ("an object", 12, r#"{"a":1}"#, Ok(r#"{"a":1}"#)),
        ("the empty object", 12, "{}", Ok("{}")),
        ("blanks go", 7, "{ \"b\" : [1, 2] }", Ok(r#"{"b":[1,2]}"#)),
        ("an array", 12, "[1,2]", Err(ErrorKind::InvalidInput)),
        ("the empty text", 12, "", Err(ErrorKind::InvalidInput)),
        (
            "malformed text",
            12,
            "{\"a\":",
            Err(ErrorKind::InvalidInput),
        ),
        (
            "a NUL byte",
            12,
            "{\"a\":\"x\0y\"}",
            Err(ErrorKind::InvalidInput),
        ),
    ];
    for (label, id, text, expected) in cases {
        let got = vantrel::send_event(id, text);
        match expected {
            Ok(list) => {
                let length = record_length(id as u32, list);
                assert_eq!(got.ok(), Some(length), "{label}");
            }
            Err(kind) => assert_eq!(got.map_err(|e| e.kind()), Err(kind), "{label}"),
        }
    }
    // -1 is the id 4294967295 in the record.
    let written = vantrel::send_event(-1, "{}").unwrap();
    assert_eq!(written, record_length(u32::MAX, "{}"));
}
