//! Generates the events of ../events/thermal.toml with the installed vantrel-gen, compiles the
//! generated C and C++ code and links it with libvantrel, found through pkg-config (vantrel.pc).
//! VANTREL_GEN names another generator; CXX another compiler; PKG_CONFIG_PATH another install.

use std::env;
use std::path::{Path, PathBuf};
use std::process::Command;

const SCHEMA: &str = "../events/thermal.toml";

fn run(command: &mut Command) {
    let shown = format!("{command:?}");
    match command.status() {
        Ok(status) if status.success() => {}
        Ok(status) => fail(&format!("{shown} failed: {status}")),
        Err(error) => fail(&format!("{shown} did not start: {error}")),
    }
}

fn fail(message: &str) -> ! {
    eprintln!("thermal-events: {message}");
    std::process::exit(1);
}

/// The words of `pkg-config ARGS vantrel`.
fn pkg_config(args: &[&str]) -> Vec<String> {
    let output = Command::new("pkg-config")
        .args(args)
        .arg("vantrel")
        .output()
        .unwrap_or_else(|error| fail(&format!("pkg-config did not start: {error}")));
    if !output.status.success() {
        fail(&format!(
            "pkg-config finds no vantrel: {}",
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    String::from_utf8_lossy(&output.stdout)
        .split_whitespace()
        .map(str::to_owned)
        .collect()
}

fn main() {
    for name in ["VANTREL_GEN", "CXX", "PKG_CONFIG_PATH"] {
        println!("cargo:rerun-if-env-changed={name}");
    }
    println!("cargo:rerun-if-changed={SCHEMA}");
    let out = PathBuf::from(env::var_os("OUT_DIR").unwrap_or_else(|| fail("no OUT_DIR")));
    let generator = env::var("VANTREL_GEN").unwrap_or_else(|_| "vantrel-gen".to_owned());
    run(Command::new(generator)
        .args(["generate", SCHEMA, "-o"])
        .arg(&out));

    let compiler = env::var("CXX").unwrap_or_else(|_| "c++".to_owned());
    let object = out.join("thermal_events.o");
    run(Command::new(compiler)
        .args(["-std=c++17", "-fPIC", "-O2", "-c"])
        .args(pkg_config(&["--cflags"]))
        .arg(out.join("thermal_events.cpp"))
        .arg("-o")
        .arg(&object));
    let archive = out.join("libthermal_events.a");
    let _ = std::fs::remove_file(&archive);
    run(Command::new("ar").arg("crs").arg(&archive).arg(&object));

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=thermal_events");
    for word in pkg_config(&["--libs"]) {
        if let Some(dir) = word.strip_prefix("-L") {
            println!("cargo:rustc-link-search=native={dir}");
            // An install outside the loader's paths is found through the run path.
            if Path::new(dir).join("libvantrel.so").exists() {
                println!("cargo:rustc-link-arg=-Wl,-rpath,{dir}");
            }
        } else if let Some(library) = word.strip_prefix("-l") {
            println!("cargo:rustc-link-lib=dylib={library}");
        }
    }
    println!("cargo:rustc-link-lib=dylib=stdc++");
}
