"""The benchmark's parts: the corpus, the servers, the peers, the figures and the report."""
