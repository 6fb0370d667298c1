//! The generated Rust writers against the stand-in device: run under `zoevd --namespace`, with
//! VANTREL_READ naming vantrel-read to read each record back. Each case reports once and
//! states the record's parameter list literally, cuts included, or the error and that nothing
//! was written. VANTREL_TEST_ERRNO set to a number says the device refuses every open with it.

use std::env;
use std::io::{self, ErrorKind};
use std::process::Command;

use thermal_events::thermal::{self, fan_state::Mode, throttle_started::Cause};

/// Every record the device holds, as vantrel-read --json prints them.
fn records() -> Vec<String> {
    let reader = env::var("VANTREL_READ").unwrap_or_else(|_| "vantrel-read".to_owned());
    let output = Command::new(&reader).arg("--json").output();
    let output = output.unwrap_or_else(|error| panic!("{reader}: {error}"));
    assert!(output.status.success(), "{reader} failed");
    String::from_utf8_lossy(&output.stdout)
        .lines()
        .map(str::to_owned)
        .collect()
}

/// A record's event id, paraList and bytes, from vantrel-read's JSON (its keys are sorted).
fn decoded(record: &str) -> (String, String, String) {
    let field = |key: &str, end: &str| {
        let start = record.find(key).map(|at| at + key.len()).unwrap_or(0);
        let stop = record[start..]
            .find(end)
            .map_or(record.len(), |at| start + at);
        record[start..stop].to_owned()
    };
    (
        field("\"eventId\":", ","),
        field("\"paraList\":", ",\"pid\":"),
        field("\"bytes\":", ","),
    )
}

fn zone(name: &str, temps: &[i32]) -> thermal::Zone {
    let readings: Vec<thermal::Reading> = temps
        .iter()
        .enumerate()
        .map(|(i, temp)| thermal::Reading {
            sensor: format!("s{i}"),
            temp_mc: *temp,
            stale: if i == 0 { Some(true) } else { None },
        })
        .collect();
    thermal::Zone {
        name: name.to_owned(),
        hottest: readings.first().cloned().unwrap_or_default(),
        readings,
    }
}

type Report = Box<dyn Fn() -> io::Result<usize>>;

fn cases() -> Vec<(&'static str, Report, Result<(u32, String), ErrorKind>)> {
    let long_sensor = format!("{}é", "a".repeat(63)); // the é crosses the limit of 64
    let long_fault = "f".repeat(130); // past the library's 128
    let names: Vec<String> = (0..12).map(|i| format!("name-{i}-0123456789")).collect();
    let ok = |id: u32, list: &str| Ok((id, list.to_owned()));
    // The records of the nested cases, from the readings up: zone() as the record holds it.
    let s0 = r#"{"sensor":"s0","stale":1,"temp_mc":81000}"#;
    let s1 = r#"{"sensor":"s1","temp_mc":79000}"#;
    let cpu = format!(r#"{{"hottest":{s0},"name":"cpu","readings":[{s0},{s1}]}}"#);
    let kept_names: Vec<String> = (0..10)
        .map(|i| format!(r#""name-{i}-012345678""#))
        .collect();
    let snapshot = format!(
        concat!(
            r#"{{"fan_levels":[1,2,3,4],"hottest":{cpu},"#,
            r#""loads":[0.0,0.125,0.25,0.375,0.5,0.625,0.75,0.875],"#,
            r#""sensor_names":[{names}],"uptimes_ms":[8589934592],"zones":[{cpu},"#,
            r#"{{"hottest":{{"sensor":"","temp_mc":0}},"name":"gpu-zone-with-a-long-nam"}}]}}"#
        ),
        cpu = cpu,
        names = kept_names.join(","),
    );
    let skin = r#"{"sensor":"s0","stale":1,"temp_mc":45000}"#;
    let shutdown = format!(
        concat!(
            r#"{{"battery_temp_mc":-1,"countdown_s":30,"#,
            r#""last_zone":{{"hottest":{skin},"name":"skin","readings":[{skin}]}},"reason":"hot"}}"#
        ),
        skin = skin,
    );
    vec![
        (
            "every scalar, an optional string present",
            Box::new(|| {
                thermal::report_throttle_started(Cause::Current, -7, 78500, Some("cpu0"), true)
            }),
            ok(
                1200101,
                r#"{"cause":2,"level":-7,"sensor":"cpu0","temp_mc":78500,"user_visible":1}"#,
            ),
        ),
        (
            "long, optional int, float and bool present",
            Box::new(|| {
                thermal::ThrottleStopped {
                    duration_ms: 1 << 40,
                    peak_temp_mc: Some(-40000),
                    peak_load: Some(0.25),
                    recovered: Some(false),
                }
                .report()
            }),
            ok(
                1200102,
                concat!(
                    r#"{"duration_ms":1099511627776,"peak_load":0.25,"#,
                    r#""peak_temp_mc":-40000,"recovered":0}"#
                ),
            ),
        ),
        (
            "optionals absent",
            Box::new(|| thermal::report_throttle_stopped(5, None, None, None)),
            ok(1200102, r#"{"duration_ms":5}"#),
        ),
        (
            "a string over max_bytes, cut before the character across the limit",
            Box::new(move || {
                thermal::report_throttle_started(Cause::Skin, 1, 0, Some(&long_sensor), false)
            }),
            ok(
                1200101,
                &format!(
                    r#"{{"cause":3,"level":1,"sensor":"{}","temp_mc":0,"user_visible":0}}"#,
                    "a".repeat(63)
                ),
            ),
        ),
        (
            "a string over the library's 128 bytes",
            Box::new(move || thermal::report_fan_state(2, 950.0, Mode::Fault, Some(&long_fault))),
            ok(
                1200103,
                &format!(
                    r#"{{"fan":2,"fault":"{}","mode":2,"rpm":950.0}}"#,
                    "f".repeat(128)
                ),
            ),
        ),
        (
            "enum value auto",
            Box::new(|| thermal::report_fan_state(0, 1.5, Mode::Auto, None)),
            ok(1200103, r#"{"fan":0,"mode":0,"rpm":1.5}"#),
        ),
        (
            "enum value manual",
            Box::new(|| thermal::report_fan_state(0, 1.5, Mode::Manual, None)),
            ok(1200103, r#"{"fan":0,"mode":1,"rpm":1.5}"#),
        ),
        (
            "enum value temperature",
            Box::new(|| thermal::report_throttle_started(Cause::Temperature, 0, 0, None, false)),
            ok(
                1200101,
                r#"{"cause":1,"level":0,"temp_mc":0,"user_visible":0}"#,
            ),
        ),
        (
            "arrays over max_items, nested types and arrays of them, empty arrays left out",
            Box::new(move || {
                thermal::ZoneSnapshot {
                    hottest: zone("cpu", &[81000, 79000]),
                    zones: vec![
                        zone("cpu", &[81000, 79000]),
                        zone("gpu-zone-with-a-long-name", &[]),
                    ],
                    sensor_names: names.clone(),
                    fan_levels: vec![1, 2, 3, 4, 5, 6],
                    samples_mc: vec![],
                    uptimes_ms: vec![1 << 33],
                    loads: (0..9).map(|i| i as f32 / 8.0).collect(),
                }
                .report()
            }),
            ok(1200104, &snapshot),
        ),
        (
            "an optional nested value present",
            Box::new(|| {
                thermal::report_shutdown_requested(
                    "hot",
                    Some(-1),
                    Some(30),
                    Some(&zone("skin", &[45000])),
                )
            }),
            ok(1200105, &shutdown),
        ),
        (
            "an optional nested value absent",
            Box::new(|| thermal::report_shutdown_requested("", None, None, None)),
            ok(1200105, r#"{"reason":""}"#),
        ),
        (
            "a NUL byte in a string argument",
            Box::new(|| thermal::report_fan_state(1, 1.0, Mode::Auto, Some("a\0b"))),
            Err(ErrorKind::InvalidInput),
        ),
        (
            "a NUL byte in a string of a nested value in an array",
            Box::new(|| {
                let mut bad = zone("z", &[1]);
                bad.readings[0].sensor = "s\0".to_owned();
                thermal::report_zone_snapshot(&zone("z", &[]), &[bad], &[], &[], &[], &[], &[])
            }),
            Err(ErrorKind::InvalidInput),
        ),
        (
            "a NUL byte in a string array",
            Box::new(|| {
                thermal::report_zone_snapshot(
                    &zone("z", &[]),
                    &[],
                    &["ok", "\0"],
                    &[],
                    &[],
                    &[],
                    &[],
                )
            }),
            Err(ErrorKind::InvalidInput),
        ),
    ]
}

#[test]
fn each_case_writes_its_record_or_nothing() {
    if let Ok(errno) = env::var("VANTREL_TEST_ERRNO") {
        let error = thermal::report_fan_state(1, 1.0, Mode::Auto, None).unwrap_err();
        assert_eq!(error.raw_os_error().map(|e| e.to_string()), Some(errno));
        assert_eq!(error.kind(), ErrorKind::NotFound);
        return;
    }
    for (label, report, expected) in cases() {
        let before = records().len();
        let result = report();
        let after = records();
        match expected {
            Ok((id, list)) => {
                let written = result.unwrap_or_else(|error| panic!("{label}: {error}"));
                let last = after.last().map(String::as_str).unwrap_or("");
                let (got_id, got_list, bytes) = decoded(last);
                assert_eq!((got_id, got_list), (id.to_string(), list), "{label}");
                assert_eq!(
                    bytes,
                    written.to_string(),
                    "{label}: the result is the record's bytes"
                );
            }
            Err(kind) => {
                assert_eq!(result.map_err(|e| e.kind()), Err(kind), "{label}");
                assert_eq!(after.len(), before, "{label}: something was written");
            }
        }
    }
}
