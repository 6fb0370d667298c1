"""vantrel-gen: typed report functions, a registry and JSON Schemas from an event schema."""
