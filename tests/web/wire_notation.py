"""Wire bytes written readably, as the C++ tests write them: "|" stands for
the field separator and "#" for the message end, so wire("ENT|bob#") reads as
the message it is. Tests keep both characters out of the names and texts they
use; a str is taken as its UTF-8 bytes."""


def wire(notation):
    if isinstance(notation, str):
        notation = notation.encode()
    return notation.replace(b"|", b"\x02").replace(b"#", b"\x04")
