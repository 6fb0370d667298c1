"""`python3 -m vantrel_gen`, and the entry point of the platform build's vantrel-gen."""

import sys

from .cli import main

sys.exit(main())
