"""The package's version: the project's version, checked against it by the build."""

__version__ = "1.0.0.1"
