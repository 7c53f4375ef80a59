// Module anchor, so the library always has a source.
