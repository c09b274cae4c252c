// Nothing of its own: the targets that carry the shared precompiled header compile only this.
