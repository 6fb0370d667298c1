//! The declared events of ../events/thermal.toml, as build.rs generated them.

pub mod thermal {
    include!(concat!(env!("OUT_DIR"), "/thermal_events.rs"));
}
