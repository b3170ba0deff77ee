"""The access-server stand-in's parts, one module per feature; access_server.py
beside this folder is the program."""
