"""The renderer's script package: distributed-rendering tools (`kavtools`), the archive renderer a
render slave builds its jobs with (`nyrarender`) and the slave's user-interface manager
(`UIManager`)."""
