//! Links libvantrel: from VANTREL_LIB_DIR where it is set (a build tree or a staged install,
//! which the binaries then find through their run path), else from the linker's own paths.

use std::env;

fn main() {
    println!("cargo:rerun-if-env-changed=VANTREL_LIB_DIR");
    if let Some(dir) = env::var_os("VANTREL_LIB_DIR") {
        let dir = dir.to_string_lossy();
        println!("cargo:rustc-link-search=native={dir}");
        println!("cargo:rustc-link-arg=-Wl,-rpath,{dir}");
    }
    println!("cargo:rustc-link-lib=dylib=vantrel");
}
