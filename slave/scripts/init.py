"""Start-up module of the render-slave program: nothing to prepare before the renderer's scripts
load; a slave's settings come from its environment (see Kelvan/README.md)."""
