//! Reports from Rust the declared events that the C and C++ examples report (events_c.c, then
//! events_cpp.cpp), with the same values: positional calls and filled structs. Prints each
//! report's result.

use thermal_events::thermal;

fn main() {
    let results = [
        (
            "thermal::report_throttle_started",
            thermal::report_throttle_started(
                thermal::throttle_started::Cause::Temperature,
                2,
                78500,
                Some("cpu0"),
                false,
            ),
        ),
        (
            "thermal::ThrottleStopped::report",
            thermal::ThrottleStopped {
                duration_ms: 30000,
                recovered: Some(true),
                ..Default::default()
            }
            .report(),
        ),
        (
            "thermal::ThrottleStarted::report",
            thermal::ThrottleStarted {
                cause: thermal::throttle_started::Cause::Skin,
                level: 5,
                temp_mc: 80125,
                sensor: None,
                user_visible: true,
            }
            .report(),
        ),
        (
            "thermal::report_fan_state",
            thermal::report_fan_state(1, 0.5, thermal::fan_state::Mode::Auto, None),
        ),
    ];
    let mut failed = false;
    for (call, result) in results {
        match result {
            Ok(written) => println!("{call} {written}"),
            Err(error) => {
                println!("{call} failed: {error}");
                failed = true;
            }
        }
    }
    std::process::exit(i32::from(failed));
}
